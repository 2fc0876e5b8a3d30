#pragma once

#include "Canvas.h"
#include "ScreenRows.h"

#include <QPointF>

#include <cstdint>
#include <string>
#include <string_view>

class QColor;
class QPainter;
class TMemoEdit;

// A canvas on the edit's viewport. Bound to a painter (inside a paint event) it draws; unbound
// (the window canvas outside a paint) it keeps what each row would get, and at RowsDrawn asks
// for a repaint of the rows whose drawing differs from what the screen shows. Coordinates are
// client (viewport) pixels; a row is known by its top. Each drawing is digested for its row
// (TRowDigests): a TextOut by everything its pixels depend on besides the edit's own font and
// palette (whose changes repaint the whole view anyway), a piece by its characters in its row,
// font and colours. The edit owns its canvases and outlives them. GUI thread only.
class TEditCanvas : public TCanvas {
public:
    explicit TEditCanvas(TMemoEdit& Edit) : Edit(Edit) {}
    void Bind(QPainter* Painter) { FPainter = Painter, FPieceTold = false, FOriginBlock = -1; }
    bool Bound() const { return FPainter != nullptr; }

    // Opaque cells in Brush.Color, glyphs as the edit lays them out: same font, tab stops
    // counted from the line's left edge.
    void TextOut(int X, int Y, std::string_view Text) override;
    int TextWidth(std::string_view Text) override;
    TTextMetric GetTextMetrics() override;
    // The paint's clip when bound to one.
    TRect ClipRect() override;
    void RowsDrawn(int Top, int Bottom) override;
    // Bound, draws the piece from the edit's own layout when it can; unbound, keeps it for the
    // row. Either way the row's digest counts the piece, not its pixels: Qt repaints every row
    // whose characters or their places change, so equal pieces on a row it leaves alone draw
    // equal pixels.
    bool TextRangeOut(int Y, int RowStart, int Start, int End) override;
    // Asks for a repaint of every row drawn on since the last RowsDrawn: a drawing that never
    // said which rows it covers.
    void Flush();
    // The rows drawn on since the last take (bound: those this paint drew).
    TRowDigests& Rows() { return FRows; }

private:
    // Draws the positions [Start, End] of one line in Ink over cells in Cell, glyph for glyph as
    // the edit laid them out.
    void DrawRange(QPainter& Painter, int Start, int End, const QColor& Ink, const QColor& Cell);

    TMemoEdit& Edit;
    QPainter* FPainter = nullptr;
    TRowDigests FRows;
    bool FPieceTold = false; // the next TextOut draws a piece the row's digest counts
    std::string FName;       // the font name digested last
    uint64_t FNameDigest = 0;
    // Where DrawRange last found a block during this paint.
    int FOriginBlock = -1;
    QPointF FOrigin;
};
