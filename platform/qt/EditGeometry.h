#pragma once

#include "LineLayout.h"
#include "ScreenRows.h"

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QTextBlock>
#include <QTextLine>

#include <cstdint>
#include <deque>

class QTextDocument;

// What the geometry reads of the edit's view: the scroll position (the hidden scroll bar's
// value, the line Qt scrolled to the top), the top block, the content offset, a block's
// bounding geometry in content coordinates, and the viewport's size.
class IEditView {
public:
    virtual int ScrollValue() const = 0;
    virtual QTextBlock TopBlock() const = 0;
    virtual QPointF ContentOffset() const = 0;
    virtual QRectF BlockGeometry(const QTextBlock& B) const = 0;
    virtual QSize ViewSize() const = 0;

protected:
    ~IEditView() = default;
};

// The edit's geometry, taken from the one layout the edit paints: every y in client (viewport)
// pixels, row heights and hit tests. Blocks are walked from the top block up and down, each
// block's top its neighbour's plus or minus its height; blocks more than Reach (2^15) pixels
// off the view get the line numbers' distance in pitches (their y is cut to 16 bits anyway), and
// so do blocks not laid out yet.
// The walked blocks are kept for one line serial of the layout, scroll offset and top block;
// the rows on screen also for one view height; the pitch until FontChanged. Answers lay out
// (through the line layout) as far as they need. The document, the layout and the view are not
// owned and outlive the geometry. GUI thread only.
class TEditGeometry {
public:
    TEditGeometry(const QTextDocument& Document, const TTextMirror& Text, TLineLayout& Lines,
                  const IEditView& View);

    // The height the layout gives a line of the edit's font alone (ascent, descent and leading
    // rounded up together). A line with characters of a stand-in font may be taller or shorter:
    // every y and height comes from the layout, this only extends it past where it is walked.
    int LinePitch();
    // The edit's font or style changed: the pitch is measured anew.
    void FontChanged() { FPitch = 0; }
    // Client y of the top of block B; the walked blocks' first for an invalid block.
    qreal BlockTop(const QTextBlock& B);
    // The visual line painted at client y, with its top and bottom in whole pixels; y above or
    // below the text gives the first or last line.
    struct TRowAt {
        QTextBlock Block;
        QTextLine Line;
        int Top = 0, Bottom = 0;
    };
    TRowAt RowAt(int Y);
    // The rows on the view (and those reaching into it from above), in order.
    const TRowSpans& ScreenRows();
    // The row whose top is client y Y, whole width, as high as the line the layout has there.
    QRect RowRect(int Y);
    // The line of top block B that the edit scrolled to the top, and its y (in *Y).
    int TopLineOf(const QTextBlock& B, int* Y);
    // The y of the first visible line: 0 or a pixel off it.
    int TopY();
    // Lays out the blocks on screen when the view or the lines changed; every answer does this
    // first, and so must a line service asked in a pass.
    void Settle();
    // The geometry services of the contract (Memo.h).
    int FirstVisibleLine();
    int LineTop(int Line);
    TSmallPoint PosFromChar(int Win);
    TCharPoint CharFromPoint(int X, int Y);

private:
    const QTextDocument* document() const { return &FDoc; }
    void ValidateTops();
    qreal BlockHeight(const QTextBlock& B);
    bool WalkUp();   // one block more above the walked ones; false at the start or Reach
    bool WalkDown(); // one block more below; false at the end or Reach

    const QTextDocument& FDoc;
    const TTextMirror& Text;
    TLineLayout& Lines;
    const IEditView& View;
    // BlockTop's blocks: consecutive, from First, with their tops.
    struct TBlockTops {
        std::uint64_t Serial = 0;
        qreal Offset = 0;
        int TopBlock = -1, Bar = -1;
        int First = 0;
        QTextBlock Front, Back;
        std::deque<qreal> Tops;
    };
    TBlockTops FTops;
    int FPitch = 0; // 0 until measured for the current font
    struct TScreenRows {
        std::uint64_t Serial = 0;
        qreal Offset = 0;
        int TopBlock = -1, Height = -1;
        TRowSpans Rows;
    };
    TScreenRows FScreen;
    struct TSettled {
        std::uint64_t Serial = 0;
        int Bar = -1, TopBlock = -1, Width = -1, Height = -1;
        bool operator==(const TSettled&) const = default;
    };
    TSettled FSettled;
};
