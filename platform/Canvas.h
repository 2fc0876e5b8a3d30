#pragma once

#include "Color.h"

#include <limits>
#include <string>
#include <string_view>

struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TRect&) const = default;
};

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;

struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = -11; // negative: character height in pixels; positive: cell height
    TColor Color = clWindowText;
    TFontStyles Style = 0;
    bool operator==(const TFont&) const = default;
};

struct TBrush {
    TColor Color = clWindow;
};

struct TTextMetric {
    int Height = 0; // character cell height: the line height of an edit control
    int Ascent = 0;
    int AveCharWidth = 0;
};

// Drawing on a control. Coordinates are client pixels; GUI thread only.
class TCanvas {
public:
    virtual ~TCanvas() = default;

    TFont Font;   // font of TextOut and TextWidth; Color is the text colour
    TBrush Brush; // background of TextOut

    // Draws Text at (X, Y) (top left of its cell) with an opaque background in Brush.Color,
    // so that whatever was under the cells is covered completely.
    virtual void TextOut(int X, int Y, std::string_view Text) = 0;
    // Width of Text in pixels in Font.
    virtual int TextWidth(std::string_view Text) = 0;
    virtual TTextMetric GetTextMetrics() = 0;
    // The area drawing can reach: whatever is drawn outside it is lost, so a caller may skip
    // it. Unlimited unless the canvas is bound to a clipped paint.
    virtual TRect ClipRect() {
        constexpr int Far = std::numeric_limits<int>::max() / 2;
        return {-Far, -Far, Far, Far};
    }
    // Ends a drawing of runs: what was drawn since the previous call is all the caller draws
    // on the rows from Top to Bottom (client y, Bottom excluded). A canvas that cannot draw at
    // once and remembers what each row shows may then repaint only the rows in that range
    // whose drawing changed, and those that lost theirs; a row drawn on outside the range is
    // always repainted. An empty range claims no row.
    virtual void RowsDrawn(int Top, int Bottom) { (void)Top, (void)Bottom; }
    // A piece of an edit's own text: the positions Start to End (End included; a line break
    // in it is not drawn) of the row at Y whose first character is at RowStart, in Font over
    // cells in Brush.Color. A canvas on that edit may draw it from the edit's own layout, or,
    // when it cannot draw now, keep what the row gets; it answers false when the caller must
    // draw the piece with TextOut instead. The edit repaints every row whose characters change,
    // so pieces counted from their row's start tell rows apart as well as pixels would.
    virtual bool TextRangeOut(int Y, int RowStart, int Start, int End) {
        (void)Y, (void)RowStart, (void)Start, (void)End;
        return false;
    }
};
