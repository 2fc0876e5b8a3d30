#include "EditCanvas.h"

#include "EditText.h"
#include "MemoEdit.h"

#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

uint64_t Fnv(uint64_t H, const void* Data, size_t Size) {
    const auto* P = static_cast<const unsigned char*>(Data);
    for (size_t I = 0; I < Size; ++I) H = (H ^ P[I]) * 0x100000001B3ull;
    return H;
}

// Everything a TextOut's pixels depend on besides the edit's own font and palette, whose
// changes repaint the whole view anyway.
uint64_t DrawingDigest(const TCanvas& C, int X, std::string_view Text) {
    const int Fields[] = {X,
                          C.Font.Color,
                          int(C.Font.Style),
                          C.Font.Height,
                          C.Brush.Color,
                          int(Text.size()),
                          int(C.Font.Name.size())};
    uint64_t H = Fnv(0xCBF29CE484222325ull, Fields, sizeof Fields);
    H = Fnv(H, C.Font.Name.data(), C.Font.Name.size());
    return Fnv(H, Text.data(), Text.size());
}

uint64_t Word(int A, int B) { return uint64_t(uint32_t(A)) << 32 | uint32_t(B); }

// A piece by its characters in its row and the canvas's font (its name digested beforehand)
// and colours.
uint64_t PieceDigest(const TCanvas& C, uint64_t Name, int From, int To) {
    uint64_t H = MixDigest(0x84222325CBF29CE4ull, Word(From, To));
    H = MixDigest(H, Word(C.Font.Color, C.Brush.Color));
    H = MixDigest(H, Word(int(C.Font.Style), C.Font.Height));
    return MixDigest(H, Name);
}

} // namespace

bool TEditCanvas::TextRangeOut(int Y, int RowStart, int Start, int End) {
    if (Font.Name != FName)
        FName = Font.Name, FNameDigest = Fnv(0xCBF29CE484222325ull, FName.data(), FName.size());
    FRows.Add(Y, PieceDigest(*this, FNameDigest, Start - RowStart, End - RowStart));
    if (!FPainter) return true;
    if (Edit.EditFont(Font)) {
        DrawRange(*FPainter, Start, End, Edit.ToQColor(Font.Color), Edit.ToQColor(Brush.Color));
        return true;
    }
    FPieceTold = true;
    return false;
}

void TEditCanvas::TextOut(int X, int Y, std::string_view Text) {
    // Text drawn by anyone but the pass (a key handler) counts by its place and characters.
    if (!std::exchange(FPieceTold, false)) FRows.Add(Y, DrawingDigest(*this, X, Text));
    // No painting outside a paint event: RowsDrawn asks for the rows this would change.
    if (!FPainter) return;
    const int Height = Edit.RowRect(Y).height();
    if (FPainter->hasClipping() &&
        !FPainter->clipBoundingRect().intersects(QRectF(X, Y, Edit.viewport()->width(), Height)))
        return;
    QString S = ToEditText(Text);
    S.remove(QChar('\n')); // a run never draws its line break
    const QFont F = Edit.CanvasFont(Font);
    QTextOption Option;
    Option.setWrapMode(QTextOption::NoWrap);
    // Tab stops as the edit has them, counted from the line's left edge, not from X.
    const qreal Tab = Edit.document()->defaultTextOption().tabStopDistance();
    if (S.contains(QChar('\t')) && Tab > 0) {
        QList<QTextOption::Tab> Tabs;
        const qreal Shift = X - Edit.TextLeft();
        const qreal Width =
            QFontMetricsF(F).horizontalAdvance(S) + Tab * (S.count(QChar('\t')) + 1);
        for (qreal P = std::floor(Shift / Tab + 1) * Tab; P - Shift <= Width; P += Tab)
            Tabs.append(QTextOption::Tab(P - Shift, QTextOption::LeftTab));
        Option.setTabs(Tabs);
    }
    QTextLayout Layout(S, F);
    Layout.setTextOption(Option);
    Layout.setCacheEnabled(true);
    Layout.beginLayout();
    QTextLine Line = Layout.createLine();
    if (Line.isValid()) {
        Line.setLeadingIncluded(true);
        Line.setNumColumns(int(S.size()));
        Line.setPosition(QPointF(0, 0));
    }
    Layout.endLayout();
    const int Width = Line.isValid() ? int(std::lround(Line.naturalTextWidth())) : 0;
    FPainter->fillRect(QRect(X, Y, Width, Height), Edit.ToQColor(Brush.Color));
    FPainter->setPen(Edit.ToQColor(Font.Color));
    Layout.draw(FPainter, QPointF(X, Y));
}

TRect TEditCanvas::ClipRect() {
    if (!FPainter || !FPainter->hasClipping()) return TCanvas::ClipRect();
    const QRect R = FPainter->clipBoundingRect().toAlignedRect();
    return {R.left(), R.top(), R.left() + R.width(), R.top() + R.height()};
}

void TEditCanvas::RowsDrawn(int Top, int Bottom) {
    if (FPainter) return; // the paint records what it drew when it ends
    Edit.RepaintChangedRows(FRows, Top, Bottom);
    FRows.Clear();
}

void TEditCanvas::Flush() {
    if (FPainter || FRows.Empty()) return;
    Edit.RepaintChangedRows(FRows, 0, 0);
    FRows.Clear();
}

int TEditCanvas::TextWidth(std::string_view Text) {
    return QFontMetrics(Edit.CanvasFont(Font)).horizontalAdvance(ToEditText(Text));
}

TTextMetric TEditCanvas::GetTextMetrics() {
    const QFontMetrics M(Edit.CanvasFont(Font));
    return {Edit.LinePitch(), M.ascent(), M.averageCharWidth()};
}

void TEditCanvas::DrawRange(QPainter& P, int Start, int End, const QColor& Ink,
                            const QColor& Cell) {
    const TTextMirror& Text = Edit.Mirror();
    Start = std::clamp(Start, 0, Text.Length());
    const QTextBlock B = Text.BlockOfWin(Start);
    const int W = B.position() + B.blockNumber();
    const int Length = B.length() - 1; // without the line break
    int From = std::clamp(Start - W, 0, Length);
    QTextLayout* Layout = Edit.BlockLayout(B);
    const QTextLine Line = Layout->lineForTextPosition(From);
    if (!Line.isValid()) return;
    const int LineEnd = std::min(Length, Line.textStart() + Line.textLength());
    int To = std::min(End + 1 - W, LineEnd);
    if (To <= From) return; // a line break alone
    // Whole clusters: a combining mark after a run's last letter is drawn with that letter, as
    // the edit draws it, and a run's fill would otherwise cover it.
    while (From > Line.textStart() && !Layout->isValidCursorPosition(From)) --From;
    while (To < LineEnd && !Layout->isValidCursorPosition(To)) ++To;
    if (B.blockNumber() != FOriginBlock) {
        FOrigin = Edit.BlockOrigin(B);
        FOriginBlock = B.blockNumber();
    }
    // The row the line paints: nothing of a run reaches outside it. A mark the layout places
    // above its line (some fonts put accents on letters without a precomposed form a row up)
    // stays where the edit drew it, and the line above keeps its pixels.
    const QTextLine NextLine = Layout->lineAt(Line.lineNumber() + 1);
    const int RowTop = int(std::lround(FOrigin.y() + Line.y()));
    const int RowBottom = int(
        std::lround(FOrigin.y() + (NextLine.isValid() ? NextLine.y() : Line.y() + Line.height())));
    const QRect Row(0, RowTop, Edit.viewport()->width(), RowBottom - RowTop);
    // Glyphs of the code page's characters stay within their cells. Others (another script,
    // a font standing in for a missing glyph) may reach beyond them, below the line or into the
    // next character, where the edit drew them once already: drawn over again, they would
    // darken, so they are drawn within the cells only.
    bool Within = true;
    for (std::string_view Bytes : Text.Pieces(size_t(W + From), size_t(To - From)))
        Within = Within && Bytes.find('?') == std::string_view::npos;
    // A glyph run's rectangle is the selection's: the cells of its characters, right to left
    // as well, in whole pixels so that neighbouring cells share none.
    const QList<QGlyphRun> Runs = Line.glyphRuns(From, To - From);
    QRegion Cells;
    bool Overhang = false;
    for (const QGlyphRun& Run : Runs) {
        const QRectF R = Run.boundingRect().translated(FOrigin);
        const int Left = int(std::lround(R.left())), Top = int(std::lround(R.top()));
        const QRect Pixels(Left, Top, int(std::lround(R.right())) - Left,
                           int(std::lround(R.bottom())) - Top);
        Overhang = Overhang || !Row.contains(Pixels);
        P.fillRect(Pixels & Row, Cell);
        if (!Within) Cells += Pixels & Row;
    }
    const bool Clip = !Within || Overhang;
    if (Clip) {
        P.save();
        P.setClipRegion(Within ? QRegion(Row) : Cells, Qt::IntersectClip);
    }
    P.setPen(Ink);
    for (const QGlyphRun& Run : Runs) P.drawGlyphRun(FOrigin, Run);
    if (Clip) P.restore();
}
