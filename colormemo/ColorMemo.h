#pragma once

#include "ColorRule.h"
#include "KeyDescr.h"
#include "Memo.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Hot-spot settings: text between two marker characters, drawn in Color (underlined), the
// markers as solid cells of MarkerColor.
class THotSpot : public TPersistent {
public:
    // Copies all six settings from another THotSpot; anything else fails with EConvertError.
    void Assign(const TPersistent* Source) override;

    char BeginChar = 30;
    char EndChar = 31;
    TColor Color = clBlue;
    TColor MarkerColor = clWindow;
    bool Active = false;
    bool Underlined = true;
};

// Per-character merge state of a paint pass.
struct TCharAttr {
    TColor Color;
    uint8_t ZOrder;
    uint8_t IsKeyword;
    uint8_t IsSet;
    uint8_t Unused; // zero: two attributes are equal when their bytes are
};
static_assert(sizeof(TCharAttr) == 8);

using THotSpotClickEvent = std::function<void(TObject* Sender, std::string_view SRC)>;
// Fills A[0 .. High] with ranges relative to FromPos and sets ItemsCount. Sender is the rule.
using TDrawEvent = std::function<void(TObject* Sender, const char* FromPos, TKeyDescr* A, int High,
                                      int& ItemsCount)>;
// Draws a keyword run; the canvas font is already in the run's colour. KColor is the control's
// font colour.
using TKeyDrawEvent =
    std::function<void(TCanvas& Canvas, std::string_view PKey, TRect Rect, TColor KColor)>;

// The colouring editor: a TMemo whose plain text is overdrawn, after every platform paint, by
// runs of coloured characters found by ordered colour rules, hot spots and event handlers.
// Buffers grow and are kept, so a steady paint allocates nothing. GUI thread only.
class TColorMemo : public TMemo, public IColorScanHost {
public:
    // Owner, when windowed, becomes the Parent at once.
    TColorMemo(TComponent* Owner, IMemoBackend& Backend);
    ~TColorMemo() override;

    TNotifyEvent OnVScroll;
    TNotifyEvent OnHScroll;
    THotSpotClickEvent OnHotSpotClick;
    TDrawEvent OnDraw;
    TKeyDrawEvent OnDrawKey;

    TDrawRules& ColorRules() { return *FColorRules; }
    // Replaces the rules by copies of Value's; the control's own collection stays.
    void SetColorRules(const TDrawRules& Value) { FColorRules->Assign(&Value); }
    int ColorLimMax() const { return FColorLimMax; }
    // Resizes the OnDraw buffer: released, and allocated anew for Value records when Value > 0;
    // nothing happens when Value equals the current limit.
    void SetColorLimMax(int Value);
    bool RedrawAlways = false;
    THotSpot& HotSpot() { return *FHotSpot; }
    void SetHotSpot(const THotSpot& Value) { FHotSpot->Assign(&Value); }

    // The selection start's line, its column in that line, the topmost visible line.
    int GetCaretLine();
    int GetCaretColumn();
    int GetFirstVisibleLine();

    // The paint hook: the platform has painted the plain text into DC; colour it.
    void PaintWindow(TCanvas& DC) override;

    // Input, scrolling and change tracking: each runs the colour pass where the edit's own
    // redraw has covered the colours, in a fixed order with the user's event.
    void Change() override;
    void KeyDown(unsigned short& Key, TShift Shift) override;
    void KeyUp(unsigned short& Key, TShift Shift) override;
    void MouseDown(TMouseButton Button, TShift Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShift Shift, int X, int Y) override;
    void MouseMove(TShift Shift, int X, int Y) override;
    void WMVScroll() override;
    void WMHScroll() override;

    // Whether the client point is over a hot spot; when it is and SRC is given, SRC gets the
    // hot spot's text (without markers). Only the point's own line is looked at.
    bool HotSpotAt(int X, int Y, std::string* SRC = nullptr);
    // Line count and text end remembered by the change tracking. The count is taken as a mark
    // and counted when asked (which may lay out the whole text); -1 when it is gone.
    int LastLineCount() const;
    int LastTextEnd() const { return FLastTextEnd; }
    // The colour pass: collect, merge and draw the coloured runs of the visible lines (only
    // the caret's line with CurrentLineOnly).
    virtual void PaintColors(TObject* Sender, bool CurrentLineOnly);

    // State of the latest pass, for tests and benchmarks.
    bool CanPaint() const { return FCanPaint; }
    const TKeyDescrList& KeyList() const { return FKeyList; }
    int MinPos() const { return FMinPos; }
    int MaxPos() const { return FMaxPos; }
    int TextBufSize() const { return FTextBufSize; }
    int CharAttrsSize() const { return FCharAttrsSize; }
    const TKeyDescr* DrawBuf() const { return FDrawBuf.get(); }
    int LineHeight() const { return FLineHeight; }
    // The runs of the latest pass (the list up to its ending block).
    int RunCount() const;

private:
    TCanvas& PaintCanvas() { return FPaintDC ? *FPaintDC : Backend().Canvas(); }
    // What the rules' scans need (IColorScanHost).
    void Widen(int Start, int End) override;
    TKeyDescr* DrawBuffer() override { return FDrawBuf.get(); }
    int DrawBufferLimit() const override { return FColorLimMax; }
    void RaiseDraw(TObject* Sender, const char* FromPos, TKeyDescr* A, int High,
                   int& ItemsCount) override {
        if (OnDraw) OnDraw(Sender, FromPos, A, High, ItemsCount);
    }
    TKeyDescr& FillBlock(int Index, int Start, int End, TColor Color, uint8_t Z);
    int AddHotSpotDescrs(int NextIndex, const char* TextStart, const char* FromPos, int LimitPos,
                         TKeyDescrList& List);
    int AddTabDescrs(int NextIndex, const char* TextStart, const char* FromPos, int LimitPos,
                     TKeyDescrList& List);
    // The colour pass's steps, in order.
    bool ReadyToPaint() const;
    void PrepareCanvas();
    void PrepareSnapshot();
    int ScanStartOf(int First) const;
    int MeetRows(int First, bool CurrentLineOnly, int S);
    void CollectRuns(int ScanStart, int SelStart, int SelLength);
    void MergeRuns();
    void DrawRuns();
    void DrawRunByRows(TCanvas& Canvas, const TKeyDescr& Run, int FirstRow, int LastRow,
                       const TRect& Clip);
    void DrawRunByPosition(TCanvas& Canvas, const TKeyDescr& Run, int FirstRow, int LastRow,
                           const TRect& Clip, bool Handled);
    void DrawRunAcross(TCanvas& Canvas, const TKeyDescr& Run, TSmallPoint P, TSmallPoint Q,
                       int FirstRow, int LastRow, const TRect& Clip);
    // Row of a position, counted from the first row of the latest pass.
    int RowOf(int Pos) const;
    int RowStart(int Row) const;
    int64_t RowTop(int Row) const;
    void DrawPiece(TCanvas& Canvas, const TKeyDescr& Run, int Row);
    bool RowsInClip(int First, int Last, const TRect& Clip) const;
    std::string RunText(int Start, int End) const;

    TCanvas* FPaintDC = nullptr;
    std::unique_ptr<TDrawRules> FColorRules;
    int FColorLimMax = 0;
    std::unique_ptr<THotSpot> FHotSpot;
    int FCaretLine = 0;
    int FCaretColumn = 0;
    int FFirstVisibleLine = 0;
    bool FCanPaint = false;
    std::unique_ptr<TKeyDescr[]> FDrawBuf;
    std::unique_ptr<TCharAttr[]> FCharAttrs;
    int FCharAttrsSize = 0;
    TKeyDescrList FKeyList;
    std::unique_ptr<char[]> FTextBuf;
    int FTextBufSize = 0;
    int FTextLength = 0;    // of the latest snapshot
    int FLimitPos = 0;      // of the latest snapshot
    int FLastLineCount = 0; // until the first mark
    bool FLastMarked = false;
    TLineMark FLastMark;
    int FLastUncounted = 0; // 1 when the marked count holds an empty last line
    int FLastTextEnd = 0;
    int FMinPos = -1;
    int FMaxPos = -1;
    int FLineHeight = 0;
    // The pass's rows from its first line down, the first one's y (-1: not on screen) and line.
    std::vector<int> FRowStarts;
    std::vector<int> FRowTops; // of those rows, and the bottom of the last
    int FTopRowY = -1;
    bool FTopRowMet = false; // the pass met its first line on screen: rows are known
    int FTopRowLine = 0;
    int FRowsPainted = 0; // of those rows, the ones whose text the pass covers
};
