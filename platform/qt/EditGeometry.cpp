#include "EditGeometry.h"

#include <QPlainTextDocumentLayout>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

TEditGeometry::TEditGeometry(const QTextDocument& Document, const TTextMirror& Text,
                             TLineLayout& Lines, const IEditView& View)
    : FDoc(Document), Text(Text), Lines(Lines), View(View) {}

int TEditGeometry::LinePitch() {
    // QFontMetrics::lineSpacing rounds the same sum to the nearest pixel: at some sizes of
    // every font it is a pixel short of the lines the edit paints.
    if (FPitch <= 0) {
        QTextLayout Probe(QStringLiteral("x"), document()->defaultFont());
        Probe.beginLayout();
        QTextLine L = Probe.createLine();
        L.setLeadingIncluded(true);
        Probe.endLayout();
        FPitch = std::max(1, int(std::ceil(L.height())));
    }
    return FPitch;
}

// The line of the top block that the edit scrolled to the top, and its y. Qt scrolls by whole
// lines, but places that line a pixel off the view's top where the lines of a paragraph overlap
// (a font with a negative leading) or leave a gap (fractional heights): it is the line whose top
// is nearest to the view's. Far-away blocks have no reliable geometry of their own: only the top
// block's is used.
int TEditGeometry::TopLineOf(const QTextBlock& B, int* Y) {
    Lines.LayoutOf(B);
    const qreal Top = View.BlockGeometry(B).translated(View.ContentOffset()).top();
    QTextLayout* L = Lines.LayoutOf(B);
    int Best = 0;
    qreal BestY = Top;
    for (int K = 0; K < L->lineCount(); ++K) {
        const qreal LineY = Top + L->lineAt(K).y();
        if (K == 0 || std::abs(LineY) < std::abs(BestY)) Best = K, BestY = LineY;
        if (LineY > 0) break;
    }
    *Y = int(std::lround(BestY));
    return Best;
}

int TEditGeometry::TopY() {
    int Y = 0;
    const QTextBlock B = View.TopBlock();
    if (B.isValid()) TopLineOf(B, &Y);
    return Y;
}

namespace {
constexpr qreal Reach = 1 << 15; // how far beyond the view blocks are walked
} // namespace

// The blocks on screen are laid out before any answer, so that a pass finds them laid out and
// nothing it asks numbers the lines anew. Blocks above the view stay as they are.
void TEditGeometry::Settle() {
    const QTextBlock Top = View.TopBlock();
    if (!Top.isValid()) return;
    const QSize Size = View.ViewSize();
    TSettled Now{Lines.LineSerial(), View.ScrollValue(), Top.blockNumber(), Size.width(),
                 Size.height()};
    if (Now == FSettled) return;
    qreal Y = View.BlockGeometry(Top).translated(View.ContentOffset()).top();
    for (QTextBlock B = Top; B.isValid() && Y < Size.height(); B = B.next()) {
        Lines.LayoutOf(B);
        Y += BlockHeight(B);
    }
    FSettled = {Lines.LineSerial(), View.ScrollValue(), Top.blockNumber(), Size.width(),
                Size.height()};
}

void TEditGeometry::ValidateTops() {
    Settle();
    // The scroll bar's value is the line Qt scrolled to the top: while it and the line serial
    // stay, so do the top block and the offset (a pass asks for every line's top).
    TBlockTops& T = FTops;
    const int Bar = View.ScrollValue();
    if (T.Serial == Lines.LineSerial() && T.Bar == Bar && !T.Tops.empty() && T.Front.isValid() &&
        T.Back.isValid())
        return;
    T.Bar = Bar;
    const QTextBlock Top = View.TopBlock();
    const qreal Offset = View.ContentOffset().y();
    if (T.Serial == Lines.LineSerial() && T.Offset == Offset && T.TopBlock == Top.blockNumber() &&
        !T.Tops.empty() && T.Front.isValid() && T.Back.isValid())
        return;
    T.Serial = Lines.LineSerial();
    T.Offset = Offset;
    T.TopBlock = Top.blockNumber();
    T.First = T.TopBlock;
    T.Front = T.Back = Top;
    T.Tops.assign(1, View.BlockGeometry(Top).translated(View.ContentOffset()).top());
}

// The height the edit gives a block when it paints it (a hidden block none); a block that is not
// laid out yet its line count in pitches, so that walking over it does not number lines anew.
qreal TEditGeometry::BlockHeight(const QTextBlock& B) {
    QPlainTextDocumentLayout* Layout = PlainLayout(document());
    if (!Layout || !B.isVisible()) return 0.0;
    if (Lines.Provisional(B)) return qreal(B.lineCount()) * LinePitch();
    Lines.LayoutOf(B); // a count it changes is announced
    return Layout->blockBoundingRect(B).height();
}

bool TEditGeometry::WalkUp() {
    TBlockTops& T = FTops;
    const QTextBlock P = T.Front.previous();
    if (!P.isValid() || T.Tops.front() <= -Reach) return false;
    T.Tops.push_front(T.Tops.front() - BlockHeight(P));
    T.Front = P;
    --T.First;
    return true;
}

bool TEditGeometry::WalkDown() {
    TBlockTops& T = FTops;
    const QTextBlock N = T.Back.next();
    if (!N.isValid() || T.Tops.back() >= View.ViewSize().height() + Reach) return false;
    T.Tops.push_back(T.Tops.back() + BlockHeight(T.Back));
    T.Back = N;
    return true;
}

qreal TEditGeometry::BlockTop(const QTextBlock& B) {
    ValidateTops();
    const TBlockTops& T = FTops;
    if (!B.isValid()) return T.Tops.front();
    const int N = B.blockNumber();
    while (N < T.First && WalkUp()) {
    }
    if (N < T.First) // as numbered now
        return T.Tops.front() -
               qreal(T.Front.firstLineNumber() - B.firstLineNumber()) * LinePitch();
    while (N >= T.First + int(T.Tops.size()) && WalkDown()) {
    }
    if (N < T.First + int(T.Tops.size())) return T.Tops[size_t(N - T.First)];
    return T.Tops.back() + qreal(B.firstLineNumber() - T.Back.firstLineNumber()) * LinePitch();
}

TEditGeometry::TRowAt TEditGeometry::RowAt(int Y) {
    ValidateTops();
    const TBlockTops& T = FTops;
    while (Y < T.Tops.front() && WalkUp()) {
    }
    while (T.Tops.back() <= Y && WalkDown()) {
    }
    QTextBlock B = T.Front;
    qreal Top = T.Tops.front();
    if (Y >= Top) {
        const auto It = std::upper_bound(T.Tops.begin(), T.Tops.end(), qreal(Y));
        const size_t K = size_t(It - T.Tops.begin()) - 1;
        B = K + 1 == T.Tops.size() ? T.Back : document()->findBlockByNumber(T.First + int(K));
        Top = T.Tops[K];
        if (K + 1 == T.Tops.size() && B.next().isValid()) {
            // Beyond the walked blocks: as many pitches down as the point is.
            const int Line = std::min(B.firstLineNumber() + int((Y - Top) / LinePitch()),
                                      std::max(1, document()->lineCount()) - 1);
            const QTextBlock Far = document()->findBlockByLineNumber(Line);
            if (Far.isValid() && Far.blockNumber() > B.blockNumber()) {
                B = Far;
                Top = BlockTop(B);
            }
        }
    }
    TRowAt R;
    R.Block = B;
    if (!B.isValid()) return R;
    // A line ends where the next one of its block starts: with a negative leading the layout
    // lets them overlap, and the row is the line's share.
    QTextLayout* Layout = Lines.LayoutOf(B);
    for (int K = 0; K < Layout->lineCount(); ++K) {
        const QTextLine L = Layout->lineAt(K);
        const int LineTop = int(std::lround(Top + L.y()));
        if (K > 0 && LineTop > Y) {
            R.Bottom = LineTop;
            break;
        }
        R.Line = L;
        R.Top = LineTop;
        R.Bottom = int(std::lround(Top + L.y() + L.height()));
    }
    return R;
}

const TRowSpans& TEditGeometry::ScreenRows() {
    ValidateTops();
    const int Height = View.ViewSize().height();
    TScreenRows& S = FScreen;
    if (S.Serial == FTops.Serial && S.Offset == FTops.Offset && S.TopBlock == FTops.TopBlock &&
        S.Height == Height)
        return S.Rows;
    S.Rows.clear();
    // The walked blocks from the one above the top block (its last line may reach into the
    // view) to the first below the view.
    const TBlockTops& T = FTops;
    if (T.TopBlock > 0 && T.First >= T.TopBlock) WalkUp();
    while (T.Tops.back() < Height && WalkDown()) {
    }
    QTextBlock B = T.Front;
    size_t I = 0;
    while (I + 1 < T.Tops.size() && T.First + int(I) + 1 < T.TopBlock) B = B.next(), ++I;
    for (; B.isValid() && I < T.Tops.size(); B = B.next(), ++I) {
        const qreal Top = T.Tops[I];
        if (Top >= Height) break;
        QTextLayout* L = Lines.LayoutOf(B);
        const int N = L->lineCount();
        // A paragraph may have thousands of lines: start at the first that reaches the view.
        int K = 0;
        for (int Hi = N - 1; K < Hi;) {
            const int Mid = (K + Hi + 1) / 2;
            if (Top + L->lineAt(Mid).y() <= 0)
                K = Mid;
            else
                Hi = Mid - 1;
        }
        if (K > 0) --K;
        for (; K < N; ++K) {
            const QTextLine Line = L->lineAt(K);
            const int RowTop = int(std::lround(Top + Line.y()));
            if (RowTop >= Height) break;
            const int RowBottom = int(
                std::lround(Top + (K + 1 < N ? L->lineAt(K + 1).y() : Line.y() + Line.height())));
            if (RowBottom > 0) S.Rows.emplace_back(RowTop, RowBottom);
        }
    }
    S.Serial = FTops.Serial;
    S.Offset = FTops.Offset;
    S.TopBlock = FTops.TopBlock;
    S.Height = Height;
    return S.Rows;
}

QRect TEditGeometry::RowRect(int Y) {
    if (const int H = RowHeight(ScreenRows(), Y); H > 0)
        return QRect(0, Y, View.ViewSize().width(), H);
    const TRowAt R = RowAt(Y);
    const int Height = R.Line.isValid() && R.Bottom > Y ? R.Bottom - Y : LinePitch();
    return QRect(0, Y, View.ViewSize().width(), Height);
}

int TEditGeometry::FirstVisibleLine() {
    Settle();
    const QTextBlock B = View.TopBlock();
    if (!B.isValid()) return 0;
    int Y;
    const int K = TopLineOf(B, &Y);
    return B.firstLineNumber() + K;
}

// From the blocks' own geometry: a line that needs a stand-in font has another height.
int TEditGeometry::LineTop(int Line) {
    Settle();
    QTextBlock B;
    QTextLine L = Lines.FindLine(Line, &B);
    if (B.isValid() && !L.isValid() && !Lines.MayLay(B)) return int(std::lround(BlockTop(B)));
    bool After = false; // the bottom of the last line
    if (!B.isValid() || !L.isValid()) {
        B = document()->lastBlock();
        const QTextLayout* Layout = Lines.LayoutOf(B);
        L = Layout->lineAt(std::max(0, Layout->lineCount() - 1));
        After = true;
    }
    const qreal Top = BlockTop(B);
    if (!L.isValid()) return int(std::lround(Top));
    return int(std::lround(Top + L.y() + (After ? L.height() : 0)));
}

TSmallPoint TEditGeometry::PosFromChar(int CharIndex) {
    if (CharIndex < 0 || CharIndex >= Text.Length()) return {-1, -1};
    Settle();
    const QTextBlock B = Text.BlockOfWin(CharIndex);
    const int Off = std::clamp(CharIndex - (B.position() + B.blockNumber()), 0, B.length() - 1);
    // A block above the view that is not laid out is one line: its x is a guess, off screen.
    const QTextLine L = Lines.MayLay(B) ? Lines.LayoutOf(B)->lineForTextPosition(Off) : QTextLine();
    if (!L.isValid() && !Lines.MayLay(B))
        return {int16_t(std::lround(View.ContentOffset().x() + document()->documentMargin())),
                int16_t(std::lround(BlockTop(B)))};
    const int X = int(std::lround(View.ContentOffset().x() + (L.isValid() ? L.cursorToX(Off) : 0)));
    const int Y = int(std::lround(BlockTop(B) + (L.isValid() ? L.y() : 0)));
    return {int16_t(X), int16_t(Y)};
}

TCharPoint TEditGeometry::CharFromPoint(int X, int Y) {
    QTextBlock B;
    QTextLine L;
    int Line;
    Settle();
    if (Y < TopY()) {
        // The block above the view laid out first: its last line is the one above.
        B = document()->findBlockByLineNumber(std::max(0, FirstVisibleLine() - 1));
        if (B.isValid()) Lines.LayoutOf(B);
        Line = std::max(0, FirstVisibleLine() - 1);
        L = Lines.LineOf(Line, &B);
    } else {
        const TRowAt R = RowAt(Y);
        B = R.Block;
        L = R.Line;
        if (!B.isValid()) return {Text.Length(), 0};
        Line = B.firstLineNumber() + (L.isValid() ? L.lineNumber() : 0);
    }
    if (!L.isValid()) return {Text.Length(), Line};
    int Off = L.xToCursor(X - View.ContentOffset().x(), QTextLine::CursorBetweenCharacters);
    Off = std::clamp(Off, L.textStart(), L.textStart() + L.textLength());
    return {B.position() + B.blockNumber() + Off, Line};
}
