#include "LineLayout.h"

#include "Utf8.h"

#include <QElapsedTimer>
#include <QPlainTextDocumentLayout>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimerEvent>

#include <algorithm>

TLineLayout::TLineLayout(const QTextDocument& Document, const TTextMirror& Text,
                         std::function<qreal()> WrapWidth, std::function<int()> ViewTop)
    : FDoc(Document), Text(Text), FWrapWidth(std::move(WrapWidth)), FViewTop(std::move(ViewTop)),
      FBlockCount(Document.blockCount()) {
    MarkAllDirty();
}

void TLineLayout::timerEvent(QTimerEvent* E) {
    if (E->timerId() == FLayTimer.timerId())
        LaySlice();
    else
        QObject::timerEvent(E);
}

void TLineLayout::Changed(int Position, int Added) {
    ++FLineSerial;
    const QTextDocument* D = document();
    const int QLength = D->characterCount() - 1; // without the document's closing separator
    Position = std::clamp(Position, 0, QLength);
    Added = std::clamp(Added, 0, QLength - Position);
    const QTextBlock First = D->findBlock(Position);
    const bool WasAllLaid = FLaidTo >= FBlockCount;
    const int Delta = D->blockCount() - FBlockCount;
    FBlockCount = D->blockCount();
    const int F = First.blockNumber();
    const int Last = D->findBlock(Position + Added).blockNumber();
    const int OldLast = Last - Delta; // numbered as before the edit
    // Within the laid-out blocks an edit changes the laid-out lines by what it gained or lost,
    // and the rest not at all; reaching beyond them, it changes lines nobody has counted.
    if (F >= FLaidTo) return EndSerial(WasAllLaid); // laid out when the frontier gets there
    if (FDirtyFirst >= 0 && FDirtyLast > OldLast) FDirtyLast += Delta;
    // A long stretch of new blocks (a load, a paste) is left to the frontier, so that only the
    // lines a service asks about are laid out; unless a mark's count still depends on it.
    if (OldLast >= FLaidTo || (Last - F > 64 && !MarkPending())) {
        FLaidTo = F;
        Defer();
        EndSerial(WasAllLaid);
    } else {
        FLaidTo += Delta;
        FDirtyFirst = FDirtyFirst < 0 ? F : std::min(FDirtyFirst, F);
        FDirtyLast = std::max(FDirtyLast, Last);
    }
    FDirtyLast = std::min(FDirtyLast, FLaidTo - 1);
    if (FDirtyFirst > FDirtyLast) FDirtyFirst = FDirtyLast = -1;
}

void TLineLayout::MarkAllDirty() {
    ++FLineSerial;
    EndSerial(FLaidTo >= FBlockCount);
    FFitValid = false;
    FLaidTo = 0;
    FDirtyFirst = FDirtyLast = -1;
    FBlockCount = document()->blockCount();
    Defer();
    FRewrapSerial = FSerial;
}

bool TLineLayout::AllLaid() const { return FLaidTo >= FDoc.blockCount(); }

bool TLineLayout::RewrappedSince(const TLineMark& Mark) const {
    return Mark.Serial < FRewrapSerial && !AllLaid();
}

QPlainTextDocumentLayout* PlainLayout(const QTextDocument* D) {
    return qobject_cast<QPlainTextDocumentLayout*>(D->documentLayout());
}

namespace {

bool Lay(QPlainTextDocumentLayout* Layout, const QTextBlock& B) {
    if (B.layout()->lineCount() != 0) return false;
    Layout->ensureBlockLayout(B);
    return true;
}

} // namespace

// Lays out the edited blocks below the frontier and, while More(next block, lines laid so far)
// holds, the blocks after it. The hidden scroll bar counts lines: it is told the new count, which
// is no scroll.
template <class F> void TLineLayout::LayFrontier(F&& More) {
    const QTextDocument* D = document();
    QPlainTextDocumentLayout* Layout = PlainLayout(D);
    if (!Layout) return;
    bool Laid = false;
    {
        const QSignalBlocker Quiet(Layout);
        if (FDirtyFirst >= 0) {
            QTextBlock B = D->findBlockByNumber(FDirtyFirst);
            for (int N = FDirtyFirst; B.isValid() && N <= FDirtyLast; B = B.next(), ++N)
                Laid |= CountLines(Layout, B);
            FDirtyFirst = FDirtyLast = -1;
        }
        const int Count = D->blockCount();
        if (FLaidTo < Count) {
            int Lines = LinesLaid();
            for (QTextBlock B = D->findBlockByNumber(FLaidTo); B.isValid() && More(B, Lines);
                 B = B.next()) {
                Laid |= CountLines(Layout, B);
                Lines += B.lineCount();
                FAdvanced += B.lineCount();
                ++FLaidTo;
            }
        }
    }
    if (Laid) Announce();
}

// A block's lines, exact: a block that surely fits on one line counts one without being laid
// out (LayoutOf lays it out when its line is asked for); any other is laid out.
bool TLineLayout::CountLines(QPlainTextDocumentLayout* Layout, const QTextBlock& B) {
    if (B.layout()->lineCount() != 0 || !SurelyOneLine(B)) return Lay(Layout, B);
    if (B.lineCount() == 1) return false;
    QTextBlock(B).setLineCount(1);
    return true;
}

// An upper bound of the block's width against the width Qt breaks lines at: each character's
// advance with a quarter and a pixel to spare (kerning, rounding), a tab a whole tab stop, and
// the font's largest overhangs. A character the snapshot does not name ("?"), a control and a
// soft hyphen have no bound: such a block is laid out.
bool TLineLayout::SurelyOneLine(const QTextBlock& B) {
    if (!FFitValid) {
        const QTextDocument* D = document();
        const QFontMetricsF M(D->defaultFont());
        qreal Tab = D->defaultTextOption().tabStopDistance();
        if (Tab <= 0) Tab = 80;
        for (int Byte = 0; Byte < 256; ++Byte) {
            const char32_t C = Cp1252Char((unsigned char)Byte);
            float& F = FFit[size_t(Byte)];
            if (Byte == '\t')
                F = float(Tab + 1);
            else if (Byte == '?' || C < 0x20 || (C >= 0x7F && C < 0xA0) || C == 0xAD)
                F = 1e30f;
            else
                F = float(M.horizontalAdvance(QChar(char16_t(C))) * 1.25 + 1);
        }
        const qreal Width = FWrapWidth();
        FFitWidth = Width <= 0 ? 1e30f
                               : float(Width - 2 * D->documentMargin() - 2 +
                                       std::min<qreal>(0, M.minRightBearing()) +
                                       std::min<qreal>(0, M.minLeftBearing()));
        FFitValid = true;
    }
    const size_t W = size_t(B.position() + B.blockNumber());
    const size_t Len = size_t(std::max(0, B.length() - 1));
    if (W + Len > size_t(Text.Length())) return false;
    float Sum = 0;
    for (std::string_view Piece : Text.Pieces(W, Len)) // the gap may split an edited block
        for (char C : Piece)
            if ((Sum += FFit[(unsigned char)C]) > FFitWidth) return false;
    return true;
}

void TLineLayout::LayTo(int Last) {
    if (FDirtyFirst < 0 && Last >= 0 && FLaidTo > Last) return;
    LayFrontier([Last, this](const QTextBlock&, int) { return Last < 0 || FLaidTo <= Last; });
}

void TLineLayout::LayToLine(int Line) {
    LayFrontier([Line](const QTextBlock&, int Lines) { return Lines <= Line; });
}

// Qt clears the layouts of more blocks around an edit than the edit changed, without changing
// their line counts: such a block is laid out again when its lines are asked for. A block laid
// out for the first time may get more lines: the lines below it are numbered anew.
QTextLayout* TLineLayout::LayoutOf(const QTextBlock& B) {
    QTextLayout* L = B.layout();
    if (L->lineCount() == 0)
        if (QPlainTextDocumentLayout* Layout = PlainLayout(document())) {
            const int Before = B.lineCount();
            {
                const QSignalBlocker Quiet(Layout);
                Layout->ensureBlockLayout(B);
            }
            if (B.lineCount() != Before) Announce();
        }
    return L;
}

void TLineLayout::Announce() {
    const QTextDocument* D = document();
    FAnnouncing = true;
    emit D->documentLayout()->documentSizeChanged(D->documentLayout()->documentSize());
    FAnnouncing = false;
    ++FLineSerial; // the scroll bar's answer may have laid out the last page
}

bool TLineLayout::Provisional(const QTextBlock& B) const {
    return B.layout()->lineCount() == 0 && B.lineCount() <= 1;
}

bool TLineLayout::MayLay(const QTextBlock& B) const {
    return !Provisional(B) || !FViewTop || B.blockNumber() >= FViewTop();
}

int TLineLayout::LinesLaid() const {
    if (FLaidTo <= 0) return 0;
    const QTextBlock P = document()->findBlockByNumber(FLaidTo - 1);
    return P.firstLineNumber() + P.lineCount();
}

// After a re-wrap or a long stretch of new text the first slice waits a frame, so that the
// paint of the screen (and input already waiting) comes first; a resize drag keeps putting it
// off.
void TLineLayout::Defer() {
    FDeferred = true;
    FLayTimer.start(16, this);
}

// Layout in slices of at most a few milliseconds (a block is laid out whole, so one block may
// take longer), so that input and paints come in between within a frame.
void TLineLayout::LaySlice() {
    if (FDeferred) { // the frame has passed: the slices follow
        FDeferred = false;
        FLayTimer.start(0, this);
        return;
    }
    QElapsedTimer Clock;
    Clock.start();
    // A long paragraph takes milliseconds of its own: it starts a slice rather than end one.
    LayFrontier([&Clock](const QTextBlock& B, int) {
        const qint64 Spent = Clock.nsecsElapsed();
        return Spent < 3'000'000 &&
               (Spent < 500'000 || B.length() < 1000 || B.layout()->lineCount() != 0);
    });
    if (AllLaid()) FLayTimer.stop();
}

// --- line-count marks -----------------------------------------------------------------------

void TLineLayout::LayEdited() {
    if (FDirtyFirst >= 0) LayTo(FLaidTo - 1); // edited blocks lie below the frontier
}

TLineMark TLineLayout::MarkLines() {
    LayEdited();
    FHeld = FSerial;
    return {FSerial, LinesLaid() - FAdvanced};
}

std::optional<int> TLineLayout::LinesSince(const TLineMark& Mark) {
    if (Mark.Serial != FSerial) return std::nullopt;
    LayEdited();
    return int(LinesLaid() - FAdvanced - Mark.Shift);
}

std::optional<int> TLineLayout::LinesAt(const TLineMark& Mark) {
    if (Mark.Serial == FSerial) {
        LayAll();
        return int(FAdvanced + Mark.Shift);
    }
    if (Mark.Serial == FResolved) return int(FResolvedBase + Mark.Shift);
    return std::nullopt;
}

bool TLineLayout::MarkPending() const {
    return FHeld == FSerial && FResolved != FSerial && !AllLaid();
}

// The count at a mark of the ending serial stays known only when all its lines were laid out.
void TLineLayout::EndSerial(bool WasAllLaid) {
    if (WasAllLaid) {
        FResolved = FSerial;
        FResolvedBase = FAdvanced;
    }
    ++FSerial;
    FAdvanced = 0;
}

void TLineLayout::ResolveMark() {
    if (!MarkPending()) return;
    LayAll();
    FResolved = FSerial;
    FResolvedBase = FAdvanced;
}

void TLineLayout::PrepareEdit(int QFrom, int QTo) {
    if (!MarkPending()) return;
    if (QFrom < 0) return ResolveMark();
    const QTextDocument* D = document();
    const int Last = D->findBlock(std::max(QFrom, QTo)).blockNumber() + 1;
    LayTo(std::min(Last, D->blockCount() - 1));
}

// --- line services ---

int TLineLayout::LineCount() {
    LayAll();
    return std::max(1, document()->lineCount());
}

QTextLine TLineLayout::LineOf(int Line, QTextBlock* Block) {
    const QTextBlock B = document()->findBlockByLineNumber(Line);
    if (Block) *Block = B;
    if (!B.isValid()) return {};
    return LayoutOf(B)->lineAt(Line - B.firstLineNumber());
}

// The first character of line K of B: line 0 starts the block, laid out or not; a block with more
// lines has been laid out at this width and keeps its count when laid out again.
int TLineLayout::StartOf(const QTextBlock& B, int K) {
    if (K == 0) return 0;
    const QTextLine L = LayoutOf(B)->lineAt(K);
    return L.isValid() ? L.textStart() : 0;
}

int TLineLayout::LineIndex(int Line) {
    if (Line < 0) return -1;
    // A pass asks for the lines of the view one after another: the next line is in the block of
    // the previous answer or a few after it, as long as no line count above it changed.
    THint& H = FLineHint;
    if (H.Serial == FLineSerial && H.Block.isValid() && Line >= H.First &&
        H.Block.firstLineNumber() == H.First) {
        for (int Step = 0; Step < 4 && H.Block.isValid(); ++Step) {
            const int Count = H.Block.lineCount();
            if (Line < H.First + Count) return H.Win + StartOf(H.Block, Line - H.First);
            H.First += Count;
            H.Win += H.Block.length() + 1; // a block break counts two
            H.Block = H.Block.next();
            ++H.Number;
        }
    }
    if (Line >= document()->lineCount()) return -1;
    const QTextBlock B = document()->findBlockByLineNumber(Line);
    if (!B.isValid()) return -1;
    const int Number = B.blockNumber();
    H = {FLineSerial, B, Number, B.firstLineNumber(), B.position() + Number};
    return H.Win + StartOf(B, Line - H.First);
}

int TLineLayout::LineLength(int CharIndex) {
    const QTextBlock B = Text.BlockOfWin(std::clamp(CharIndex, 0, Text.Length()));
    if (!MayLay(B)) return std::max(0, B.length() - 1); // one line until laid out
    const int Off = std::clamp(CharIndex - (B.position() + B.blockNumber()), 0, B.length() - 1);
    const QTextLine L = LayoutOf(B)->lineForTextPosition(Off);
    return L.isValid() ? L.textLength() : 0;
}

int TLineLayout::LineFromChar(int CharIndex) {
    const QTextBlock B = Text.BlockOfWin(std::clamp(CharIndex, 0, Text.Length()));
    if (!MayLay(B)) return B.firstLineNumber();
    const int Off = std::clamp(CharIndex - (B.position() + B.blockNumber()), 0, B.length() - 1);
    const QTextLine L = LayoutOf(B)->lineForTextPosition(Off);
    return B.firstLineNumber() + (L.isValid() ? L.lineNumber() : 0);
}

// The hinted block's line when it holds Line, else Line's block; no line (the block's top) for a
// block above the view that is not laid out.
QTextLine TLineLayout::FindLine(int Line, QTextBlock* B) {
    const THint& Hint = FLineHint; // LineIndex mostly answered for this line just before
    if (Hint.Serial == FLineSerial && Hint.Block.isValid() && Line >= Hint.First &&
        Line < Hint.First + Hint.Block.lineCount() && Hint.Block.firstLineNumber() == Hint.First)
        *B = Hint.Block;
    else
        *B = document()->findBlockByLineNumber(Line);
    if (!B->isValid() || !MayLay(*B)) return {};
    return LayoutOf(*B)->lineAt(Line - B->firstLineNumber());
}
