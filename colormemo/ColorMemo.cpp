#include "ColorMemo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

void THotSpot::Assign(const TPersistent* Source) {
    auto* S = dynamic_cast<const THotSpot*>(Source);
    if (!S) return TPersistent::Assign(Source);
    BeginChar = S->BeginChar;
    EndChar = S->EndChar;
    Color = S->Color;
    MarkerColor = S->MarkerColor;
    Active = S->Active;
    Underlined = S->Underlined;
}

TColorMemo::TColorMemo(TComponent* Owner, IMemoBackend& Backend) : TMemo(Owner, Backend) {
    if (Owner && Owner->IsWindowed()) Parent = Owner;
    FColorRules = std::make_unique<TDrawRules>(this);
    FHotSpot = std::make_unique<THotSpot>();
    FCanPaint = Backend.SystemMajorVersion() >= 4;
    FTextBufSize = 2048;
    FTextBuf = std::make_unique<char[]>(size_t(FTextBufSize));
}

// Members go in reverse order of declaration: the list, the buffers, the rules.
TColorMemo::~TColorMemo() = default;

void TColorMemo::SetColorLimMax(int Value) {
    if (Value == FColorLimMax) return;
    FDrawBuf.reset();
    if (Value > 0) FDrawBuf.reset(new TKeyDescr[size_t(Value)]);
    FColorLimMax = Value;
}

int TColorMemo::GetCaretLine() {
    FCaretLine = Backend().LineFromChar(SelStart());
    return FCaretLine;
}

int TColorMemo::GetCaretColumn() {
    const int Start = SelStart();
    FCaretColumn = Start - Backend().LineIndex(Backend().LineFromChar(Start));
    return FCaretColumn;
}

int TColorMemo::GetFirstVisibleLine() {
    FFirstVisibleLine = Backend().FirstVisibleLine();
    return FFirstVisibleLine;
}

void TColorMemo::PaintWindow(TCanvas& DC) {
    TMemo::PaintWindow(DC);
    struct TRelease {
        TCanvas*& DC;
        ~TRelease() { DC = nullptr; }
    } Release{FPaintDC};
    FPaintDC = &DC;
    PaintColors(this, false);
}

int TColorMemo::RunCount() const {
    int N = 0;
    while (N < FKeyList.Count() && FKeyList[N].StartPos != NoRangePos) ++N;
    return N;
}

void TColorMemo::Widen(int Start, int End) {
    if (FMinPos < 0 || Start < FMinPos) FMinPos = Start;
    if (FMaxPos < 0 || End > FMaxPos) FMaxPos = End;
}

TKeyDescr& TColorMemo::FillBlock(int Index, int Start, int End, TColor Color, uint8_t Z) {
    TKeyDescr& D = FKeyList.Take(Index);
    D = {Start, End, Color, Z, 0};
    Widen(Start, End);
    return D;
}

int TColorMemo::AddHotSpotDescrs(int NextIndex, const char* TextStart, const char* FromPos,
                                 int LimitPos, TKeyDescrList&) {
    const THotSpot& H = *FHotSpot;
    if (!H.Active || H.BeginChar == '\0') return NextIndex;
    const char* Limit = TextStart + LimitPos;
    int I = NextIndex;
    const char* P = FromPos;
    for (;;) {
        auto* B = static_cast<const char*>(std::memchr(P, H.BeginChar, size_t(Limit - P)));
        if (!B) return I;
        const int Begin = int(B - TextStart);
        FillBlock(I, Begin, Begin, H.MarkerColor, ZHotSpotMarker);
        const char* E =
            H.EndChar == '\0'
                ? nullptr
                : static_cast<const char*>(std::memchr(B + 1, H.EndChar, size_t(Limit - B - 1)));
        if (!E) {
            FKeyList[I].StartPos = NoRangePos;
            return I;
        }
        const int End = int(E - TextStart);
        FillBlock(I + 1, Begin + 1, End - 1, H.Color, ZHotSpotText);
        FillBlock(I + 2, End, End, H.MarkerColor, ZHotSpotMarker);
        I += 3;
        P = E + 1;
    }
}

int TColorMemo::AddTabDescrs(int NextIndex, const char* TextStart, const char* FromPos,
                             int LimitPos, TKeyDescrList&) {
    const char* Limit = TextStart + LimitPos;
    int I = NextIndex;
    for (const char* P = FromPos;
         (P = static_cast<const char*>(std::memchr(P, '\t', size_t(Limit - P)))) != nullptr; ++P)
        FillBlock(I++, int(P - TextStart), int(P - TextStart), Color(), ZTab);
    return I;
}

void TColorMemo::PaintColors(TObject*, bool CurrentLineOnly) {
    if (!ReadyToPaint()) return;
    IMemoBackend& B = Backend();
    const int SelStartNow = B.SelStart();
    const int SelLengthNow = B.SelLength();
    B.HideCaret();
    // The caret shows again however the pass ends.
    struct TCaret {
        IMemoBackend& B;
        ~TCaret() { B.ShowCaret(); }
    } Caret{B};

    PrepareCanvas();
    FColorRules->PrepareRules();
    PrepareSnapshot();
    // Lines to paint: the caret's, or from the first visible one to the end of the lines list.
    const int First = CurrentLineOnly ? GetCaretLine() : GetFirstVisibleLine();
    const int ScanStart = ScanStartOf(First);
    const int LimitPos =
        std::clamp(MeetRows(First, CurrentLineOnly, ScanStart), ScanStart, FTextLength);
    char* Text = FTextBuf.get();
    B.GetTextAt(ScanStart, Text + ScanStart, LimitPos - ScanStart);
    Text[LimitPos] = '\0';
    FLimitPos = LimitPos;

    CollectRuns(ScanStart, SelStartNow, SelLengthNow);
    if (FMinPos < 0 || FMaxPos < FMinPos) {
        // No range to draw: the list must not be read as runs.
        if (FKeyList.Count() > 0) FKeyList[0].StartPos = NoRangePos;
    } else {
        MergeRuns();
    }
    DrawRuns();
}

bool TColorMemo::ReadyToPaint() const {
    return FCanPaint && Enabled() && Visible() && Parent &&
           (FColorRules->Count() > 0 || FHotSpot->Active);
}

void TColorMemo::PrepareCanvas() {
    TCanvas& Canvas = PaintCanvas();
    Canvas.Font = Font();
    Canvas.Font.Color = Color();
    Canvas.Brush.Color = Color();
    FLineHeight = Canvas.GetTextMetrics().Height;
}

// The buffer holds the whole text's positions, but only the stretch the pass scans is copied,
// so a pass costs the visible lines, not the text's size.
void TColorMemo::PrepareSnapshot() {
    FTextLength = Backend().TextLength();
    if (FTextLength >= FTextBufSize - 2) {
        FTextBufSize = FTextLength + 1024;
        FTextBuf = std::make_unique<char[]>(size_t(FTextBufSize));
    }
    FTextBuf[size_t(FTextLength)] = '\0';
}

// Scan start: KeyMaxHeight - 1 lines above the first painted line, from the first rule (at
// least one line).
int TColorMemo::ScanStartOf(int First) const {
    int ScanLine = First;
    if (FColorRules->Count() > 0)
        ScanLine = First - (std::max(FColorRules->Items(0)->KeyMaxHeight, 1) - 1);
    ScanLine = std::max(ScanLine, 0);
    return std::clamp(Backend().LineIndex(ScanLine), 0, FTextLength);
}

// Walks the lines from First to the last that fits entirely and returns the end of the painted
// text (S: where the scan starts). The end of the lines list is found line by line, where a line
// that starts at the text's end is the empty last line, which the list does not hold: counting
// all lines would make the edit lay out the whole text. The rows met on the way (the last one
// even when it does not fit) and their tops let the drawing place a run without asking the edit,
// when the first row is on screen; a row is the previous one's bottom below it, more than the
// pitch where a stand-in font needs room.
int TColorMemo::MeetRows(int First, bool CurrentLineOnly, int S) {
    IMemoBackend& B = Backend();
    const int Count = CurrentLineOnly ? 1 : std::numeric_limits<int>::max() - First;
    const int Bottom = B.ClientRect().Bottom;
    bool Stopped = false;
    FRowStarts.clear();
    FRowTops.clear();
    FTopRowY = -1;
    FTopRowMet = false;
    int Last = First;
    for (int L = First; L < First + Count; ++L) {
        const int Start = B.LineIndex(L);
        if (Start < 0 || (!CurrentLineOnly && Start >= FTextLength)) break;
        const int Y = B.LineTop(L);
        if (L > First && Y >= Bottom) { // the row before ends below the view
            Stopped = true;
            if (!FRowStarts.empty()) FRowTops.push_back(Y);
            break;
        }
        S = Start;
        Last = L;
        // The first visible line may start a pixel above the view, where the layout lets the
        // lines of a paragraph overlap (a font with a negative leading): it is on screen.
        const bool Above = Y < 0 && L != (CurrentLineOnly ? B.FirstVisibleLine() : First);
        if (L == First && !Above) FTopRowY = Y, FTopRowLine = L, FTopRowMet = true;
        if (FTopRowMet) FRowStarts.push_back(S), FRowTops.push_back(Y);
        if (Above) {
            Stopped = true;
            break;
        }
    }
    if (!Stopped && !FRowStarts.empty()) {
        const int End = B.LineTop(Last + 1);
        FRowTops.push_back(End);
        Stopped = End >= Bottom;
    }
    if (FRowStarts.empty()) FTopRowY = -1, FTopRowMet = false;
    FRowsPainted = int(FRowStarts.size()) - (Stopped && !FRowStarts.empty() ? 1 : 0);
    return Stopped ? S : S + B.LineLength(S);
}

// Resets the run list and collects the runs of the scanned text [ScanStart, FLimitPos): hot
// spots, tabs, the caret line, the rules in order, the selection.
void TColorMemo::CollectRuns(int ScanStart, int SelStart, int SelLength) {
    IMemoBackend& B = Backend();
    const char* Text = FTextBuf.get();
    const char* FromPos = Text + ScanStart;
    const int LimitPos = FLimitPos;
    for (int I = 0; I < FKeyList.Count(); ++I) FKeyList[I].StartPos = NoRangePos;
    FMinPos = -1;
    FMaxPos = -1;
    int Next = 0;
    Next = AddHotSpotDescrs(Next, Text, FromPos, LimitPos, FKeyList);
    if (WantTabs()) Next = AddTabDescrs(Next, Text, FromPos, LimitPos, FKeyList);
    // The caret-line and selection ranges are cut to the scanned text: nothing outside it is
    // drawn, and a selection of the whole text must not make the merge walk all of it.
    auto Clipped = [&](int& Start, int& End) {
        Start = std::max(Start, ScanStart);
        End = std::min(End, LimitPos);
        return Start <= End;
    };
    if (RedrawAlways) {
        const int Caret = B.SelStart();
        int Start = Caret - GetCaretColumn(), End = Caret;
        if (Clipped(Start, End)) FillBlock(Next++, Start, End, Font().Color, 0);
    }
    for (int R = 0; R < FColorRules->Count(); ++R) {
        TColorRule* Rule = FColorRules->Items(R);
        if (Rule->Enabled) Next = Rule->ScanRule(Next, Text, FromPos, LimitPos, FKeyList);
    }
    if (SelLength > 0) {
        int Start = SelStart, End = SelStart + SelLength - 1;
        if (Clipped(Start, End)) FillBlock(Next++, Start, End, clRed, ZSelection);
    }
}

void TColorMemo::MergeRuns() {
    const int N = FMaxPos - FMinPos + 1;
    if (FCharAttrsSize < N + 1) {
        FCharAttrs.reset();
        FCharAttrs.reset(new TCharAttr[size_t(N) + 1]);
        FCharAttrsSize = N + 1;
    }
    TCharAttr* A = FCharAttrs.get();
    std::memset(static_cast<void*>(A), 0, sizeof(TCharAttr) * (size_t(N) + 1));

    for (int I = 0; I < FKeyList.Count(); ++I) {
        const TKeyDescr& D = FKeyList[I];
        if (D.StartPos == NoRangePos || D.EndPos == NoRangePos || D.EndPos < D.StartPos) continue;
        const int From = std::max(D.StartPos, FMinPos), To = std::min(D.EndPos, FMaxPos);
        const TCharAttr New{D.Color, D.ZOrder, D.IsKeyword, 1, 0};
        for (TCharAttr *E = A + (From - FMinPos), *Last = A + (To - FMinPos); E <= Last; ++E)
            if (D.ZOrder >= E->ZOrder) *E = New;
    }

    // Runs of equal attributes; the zeroed attribute past the end closes the last one.
    const auto Bits = [](const TCharAttr& E) {
        uint64_t B;
        std::memcpy(&B, &E, sizeof B);
        return B;
    };
    int Runs = 0;
    int RunStart = 0;
    uint64_t RunBits = Bits(A[0]);
    for (int I = 1; I <= N; ++I) {
        const uint64_t B = Bits(A[I]);
        if (B == RunBits) continue;
        const TCharAttr& P = A[RunStart];
        if (P.IsSet)
            FKeyList.Take(Runs++) = {FMinPos + RunStart, FMinPos + I - 1, P.Color, P.ZOrder,
                                     P.IsKeyword};
        RunStart = I;
        RunBits = B;
    }
    if (Runs < FKeyList.Count()) FKeyList[Runs].StartPos = NoRangePos;
}

// The real text of a run, never past the painted text; the snapshot only found the range.
std::string TColorMemo::RunText(int Start, int End) const {
    End = std::min(End + 1, FLimitPos);
    if (Start < 0 || End <= Start) return {};
    return Backend().TextRange(Start, End);
}

int TColorMemo::RowOf(int Pos) const {
    if (Pos < FRowStarts.front()) return Backend().LineFromChar(Pos) - FTopRowLine;
    return int(std::upper_bound(FRowStarts.begin(), FRowStarts.end(), Pos) - FRowStarts.begin()) -
           1;
}

// Top of a row of the latest pass; beyond the rows it met, a pitch apart.
int64_t TColorMemo::RowTop(int Row) const {
    const int64_t Met = int64_t(FRowTops.size());
    if (Row >= 0 && Row < Met) return FRowTops[size_t(Row)];
    if (Row < 0 || Met == 0) return FTopRowY + int64_t(Row) * FLineHeight;
    return FRowTops.back() + (Row - Met + 1) * int64_t(FLineHeight);
}

bool TColorMemo::RowsInClip(int First, int Last, const TRect& Clip) const {
    return RowTop(Last + 1) > Clip.Top && RowTop(First) < Clip.Bottom;
}

// First character of a row; -1 past the last line. Rows the pass met are known.
int TColorMemo::RowStart(int Row) const {
    if (Row >= 0 && Row < int(FRowStarts.size())) return FRowStarts[size_t(Row)];
    return Backend().LineIndex(FTopRowLine + Row);
}

// A piece never draws its line break.
static void DropLineBreak(std::string& T) {
    if (T.size() > 1 && T.compare(T.size() - 2, 2, "\r\n") == 0) T.resize(T.size() - 2);
}

// A run's piece on a row: offered to the canvas as characters of the edit, drawn here when the
// canvas declines. The last row met ends with the run: no run reaches past the painted text.
void TColorMemo::DrawPiece(TCanvas& Canvas, const TKeyDescr& Run, int Row) {
    const int Start = RowStart(Row);
    if (Start < 0) return;
    const int Next = Row + 1 < int(FRowStarts.size()) ? RowStart(Row + 1) : -1;
    const int From = std::max(Run.StartPos, Start);
    const int To = Next < 0 ? Run.EndPos : std::min(Run.EndPos, Next - 1);
    if (Canvas.TextRangeOut(int(RowTop(Row)), Start, From, To)) return;
    std::string T = RunText(From, To);
    DropLineBreak(T);
    Canvas.TextOut(Backend().PosFromChar(From).X, int(RowTop(Row)), T);
}

void TColorMemo::DrawRuns() {
    TCanvas& Canvas = PaintCanvas();
    // A run is placed by its rows before the edit is asked where it is: asking shapes the line,
    // and a one-line repaint must not cost the whole view.
    const TRect Clip = Canvas.ClipRect();
    const bool Rows = FTopRowMet;
    // The canvas learns which rows this drawing is complete for, so that one that cannot draw
    // at once repaints only what changed; a drawing cut short claims no row.
    struct TRowsDrawn {
        TCanvas& Canvas;
        int Top = 0, Bottom = 0;
        ~TRowsDrawn() { Canvas.RowsDrawn(Top, Bottom); }
    } Drawn{Canvas};
    for (int R = 0; R < FKeyList.Count(); ++R) {
        const TKeyDescr& Run = FKeyList[R];
        if (Run.StartPos == NoRangePos) break;
        if (Run.ZOrder == ZSelection || Run.ZOrder == ZTab) continue; // the edit draws these
        const int FirstRow = Rows ? RowOf(Run.StartPos) : 0;
        const int LastRow = Rows ? RowOf(Run.EndPos) : 0;
        // A key handler runs wherever its run is: it may leave the canvas set for later runs.
        const bool Handled = Run.IsKeyword == 1 && OnDrawKey;
        if (Rows && !Handled && !RowsInClip(FirstRow, LastRow, Clip)) continue;
        Canvas.Font.Color = Run.Color;
        if (Rows && !Handled)
            DrawRunByRows(Canvas, Run, FirstRow, LastRow, Clip);
        else
            DrawRunByPosition(Canvas, Run, FirstRow, LastRow, Clip, Handled);
        Canvas.Font.Color = Color();
    }
    if (Rows) Drawn.Top = FTopRowY, Drawn.Bottom = int(RowTop(FRowsPainted));
}

// Piece by piece, each on its row; a marker or hot spot on one row in its own style.
void TColorMemo::DrawRunByRows(TCanvas& Canvas, const TKeyDescr& Run, int FirstRow, int LastRow,
                               const TRect& Clip) {
    const bool OneRow = LastRow == FirstRow;
    const bool Marker = OneRow && Run.ZOrder == ZHotSpotMarker;
    const bool Underline = OneRow && Run.ZOrder == ZHotSpotText && FHotSpot->Underlined;
    const TFontStyles Style = Canvas.Font.Style;
    if (Marker) Canvas.Brush.Color = Run.Color;
    if (Underline) Canvas.Font.Style = Style | fsUnderline;
    for (int Row = FirstRow; Row <= LastRow; ++Row)
        if (RowsInClip(Row, Row, Clip)) DrawPiece(Canvas, Run, Row);
    if (Underline) Canvas.Font.Style = Style;
    if (Marker) Canvas.Brush.Color = Color();
}

// Placed by the edit's positions: a run the pass met no rows for, or one a key handler draws.
void TColorMemo::DrawRunByPosition(TCanvas& Canvas, const TKeyDescr& Run, int FirstRow, int LastRow,
                                   const TRect& Clip, bool Handled) {
    IMemoBackend& B = Backend();
    const bool Rows = FTopRowMet;
    TSmallPoint P, Q;
    bool Across;
    if (Rows) {
        Across = LastRow > FirstRow;
        if (!Across || RowsInClip(FirstRow, FirstRow, Clip)) P = B.PosFromChar(Run.StartPos);
    } else {
        P = B.PosFromChar(Run.StartPos);
        Q = B.PosFromChar(Run.EndPos);
        Across = Q.Y > P.Y;
    }
    if (Across) return DrawRunAcross(Canvas, Run, P, Q, FirstRow, LastRow, Clip);
    if (Handled) {
        const std::string Key = RunText(Run.StartPos, Run.EndPos);
        // As high as its row where the pass met it: a stand-in font may change a row's height.
        const int Bottom = Rows && FirstRow >= 0 && FirstRow + 1 < int(FRowTops.size())
                               ? int(RowTop(FirstRow + 1))
                               : P.Y + FLineHeight;
        const TRect Rect{P.X, P.Y, P.X + Canvas.TextWidth(Key), Bottom};
        OnDrawKey(Canvas, Key, Rect, Font().Color);
    } else if (Run.ZOrder == ZHotSpotMarker) {
        Canvas.Brush.Color = Run.Color;
        Canvas.TextOut(P.X, P.Y, RunText(Run.StartPos, Run.EndPos));
        Canvas.Brush.Color = Color();
    } else if (Run.ZOrder == ZHotSpotText) {
        const TFontStyles Style = Canvas.Font.Style;
        if (FHotSpot->Underlined) Canvas.Font.Style = Style | fsUnderline;
        Canvas.TextOut(P.X, P.Y, RunText(Run.StartPos, Run.EndPos));
        if (FHotSpot->Underlined) Canvas.Font.Style = Style;
    } else {
        std::string T = RunText(Run.StartPos, Run.EndPos);
        DropLineBreak(T);
        Canvas.TextOut(P.X, P.Y, T);
    }
}

// Across lines, from P (its start; Q its end when the pass met no rows): piece by piece, each
// line without its line break.
void TColorMemo::DrawRunAcross(TCanvas& Canvas, const TKeyDescr& Run, TSmallPoint P, TSmallPoint Q,
                               int FirstRow, int LastRow, const TRect& Clip) {
    IMemoBackend& B = Backend();
    const bool Rows = FTopRowMet;
    int L = B.LineFromChar(Run.StartPos);
    if (!Rows || RowsInClip(FirstRow, FirstRow, Clip)) {
        const int S = B.LineIndex(L);
        Canvas.TextOut(P.X, P.Y, RunText(Run.StartPos, S + B.LineLength(S) - 1));
    }
    for (;;) {
        const int S = B.LineIndex(++L);
        if (S < 0) break;
        const bool Last = Rows && L - FTopRowLine >= LastRow;
        if (Rows && !RowsInClip(L - FTopRowLine, L - FTopRowLine, Clip)) {
            if (Last) break;
            continue;
        }
        P = B.PosFromChar(S);
        if (Rows ? Last : P.Y >= Q.Y) {
            Canvas.TextOut(P.X, P.Y, RunText(S, Run.EndPos));
            break;
        }
        Canvas.TextOut(P.X, P.Y, RunText(S, S + B.LineLength(S) - 1));
    }
}

void TColorMemo::Change() {
    TMemo::Change();
    if (Loading) return;
    if (RedrawAlways) return PaintColors(this, false);
    IMemoBackend& B = Backend();
    // The line list runs to the text's end, but for a closing line break, whose empty line it
    // does not count: both read off the last two characters.
    const int Length = B.TextLength();
    char Tail[2] = {};
    const bool Break =
        Length >= 2 && B.GetTextAt(Length - 2, Tail, 2) == 2 && Tail[0] == '\r' && Tail[1] == '\n';
    const int End = Length - (Break ? 2 : 0);
    const int Uncounted = Length == 0 || Break ? 1 : 0;
    // One character more on as many lines: typed (or pasted) on the caret's line alone. The line
    // counts are compared only then, and through the backend's marks, so that an edit does not
    // wait for a large text to be laid out whole.
    bool LineOnly = false;
    if (End == FLastTextEnd + 1) {
        if (!FLastMarked) {
            LineOnly = B.LineCount() - Uncounted == FLastLineCount;
        } else if (const std::optional<int> Gained = B.LinesSince(FLastMark)) {
            LineOnly = *Gained == Uncounted - FLastUncounted;
        } else if (B.RewrappedSince(FLastMark)) {
            // Counting the lines of the new wrap would lay out the whole text while the user
            // types: the full pass, as for the re-wrap that changes the count.
        } else if (const std::optional<int> Then = B.LinesAt(FLastMark)) {
            LineOnly = B.LineCount() - Uncounted == *Then - FLastUncounted;
        } // else the count then is gone: everything is repainted
    }
    PaintColors(this, LineOnly);
    FLastMark = B.MarkLines();
    FLastMarked = true;
    FLastUncounted = Uncounted;
    FLastTextEnd = End;
}

int TColorMemo::LastLineCount() const {
    if (!FLastMarked) return FLastLineCount;
    const std::optional<int> Then = Backend().LinesAt(FLastMark);
    return Then ? *Then - FLastUncounted : -1;
}

void TColorMemo::KeyDown(unsigned short& Key, TShift Shift) {
    const int Length = SelLength();
    if (Length > 0 && Shift == 0 && Key >= 33 && Key <= 40) {
        // The edit moves the caret from the selection's end, whichever end the caret was at.
        const int P = SelStart() + Length;
        Backend().SetSel(P, 0);
        PaintColors(this, false);
    }
    TMemo::KeyDown(Key, Shift);
}

void TColorMemo::KeyUp(unsigned short& Key, TShift Shift) {
    if (Key == 16 && (Shift & (ssShift | ssCtrl | ssAlt)) == 0) PaintColors(this, false);
    TMemo::KeyUp(Key, Shift);
}

void TColorMemo::MouseDown(TMouseButton Button, TShift Shift, int X, int Y) {
    if (Button == TMouseButton::Left && Shift == ssLeft) PaintColors(this, false);
    TMemo::MouseDown(Button, Shift, X, Y);
}

void TColorMemo::MouseUp(TMouseButton Button, TShift Shift, int X, int Y) {
    if (Button == TMouseButton::Left) PaintColors(this, false);
    TMemo::MouseUp(Button, Shift, X, Y);
    if (Cursor() != 1) return;
    std::string SRC;
    if (HotSpotAt(X, Y, &SRC) && OnHotSpotClick) OnHotSpotClick(this, SRC);
}

void TColorMemo::MouseMove(TShift Shift, int X, int Y) {
    if (FHotSpot->Active) {
        if (HotSpotAt(X, Y)) {
            if (Cursor() != 1) SetCursor(1);
        } else {
            SetCursor(Backend().ParentCursor());
        }
    }
    TMemo::MouseMove(Shift, X, Y);
}

void TColorMemo::WMVScroll() {
    if (OnVScroll) OnVScroll(this);
    PaintColors(this, false);
}

void TColorMemo::WMHScroll() {
    if (OnHScroll) OnHScroll(this);
    PaintColors(this, false);
}

// Offsets and lines are full integers here, so a text of any size names the right character;
// a point past the last line reads the last line, and an empty line is no hot spot.
bool TColorMemo::HotSpotAt(int X, int Y, std::string* SRC) {
    IMemoBackend& B = Backend();
    const TCharPoint At = B.CharFromPoint(X, Y);
    const int S = B.LineIndex(At.Line);
    if (S < 0) return false;
    const int Length = B.LineLength(S);
    const std::string Line = B.TextBytes(S, S + Length);
    const int Under = std::clamp(At.Char - S, 0, Length); // the character under the point
    const std::string_view Rest = std::string_view(Line).substr(size_t(Under));
    const THotSpot& H = *FHotSpot;
    const size_t E = Rest.find(H.EndChar);
    const size_t Bg = Rest.find(H.BeginChar);
    if (E == std::string_view::npos ||
        !(Bg == std::string_view::npos || Bg > E || H.BeginChar == H.EndChar))
        return false;
    if (SRC) {
        const size_t Open = std::string_view(Line).substr(0, size_t(Under)).rfind(H.BeginChar);
        const int Head = Open == std::string_view::npos ? 0 : int(Open) + 1;
        *SRC = B.TextRange(S + Head, S + Under) + B.TextRange(S + Under, S + Under + int(E));
    }
    return true;
}
