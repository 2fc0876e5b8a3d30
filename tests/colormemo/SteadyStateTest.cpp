// Behaviours of the colour pass that leave the drawn runs alone and so need tests of their own.
#include "MemoFixture.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> Allocations{0};
}

// Counts every allocation of this test program.
void* operator new(std::size_t N) {
    ++Allocations;
    if (void* P = std::malloc(N ? N : 1)) return P;
    throw std::bad_alloc();
}
void* operator new[](std::size_t N) { return operator new(N); }
void operator delete(void* P) noexcept { std::free(P); }
void operator delete[](void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }
void operator delete[](void* P, std::size_t) noexcept { std::free(P); }

namespace {

TEST(SteadyState, APaintOfUnchangedTextAllocatesNothing) {
    // Counts what is drawn without allocating itself.
    struct TCountingCanvas : TCanvas {
        int Runs = 0;
        void TextOut(int, int, std::string_view) override { ++Runs; }
        int TextWidth(std::string_view T) override { return int(T.size()) * 7; }
        TTextMetric GetTextMetrics() override { return {13, 10, 7}; }
    } Canvas;
    TMemoFixture F;
    F.SqlRules();
    F.Memo.HotSpot().Active = true;
    F.Edit.SetText("select a from t where \"x\" in (1)\r\n\x1eh\x1f and @ b");
    F.Edit.SetSel(2, 3);
    F.Edit.SetPaintCanvas(&Canvas);
    F.Edit.Paint(F.Memo);
    F.Edit.Paint(F.Memo);
    for (int I = 0; I < 4; ++I) {
        const long Before = Allocations;
        F.Edit.Paint(F.Memo);
        EXPECT_EQ(Allocations - Before, 0) << I;
    }
    EXPECT_EQ(Canvas.Runs, 6 * 11);
}

TEST(SteadyState, PaintCanvasBindingAndCanvasStyle) {
    TMemoFixture F;
    F.SqlRules();
    F.Memo.HotSpot().Active = true;
    TFont Font = F.Memo.Font();
    Font.Style = fsBold;
    F.Memo.SetFont(Font);
    F.Edit.SetText("a \x1ehot\x1f select");
    F.Edit.Recording().Log.clear();
    F.Paint();
    // Inside the hook: the paint's canvas only; the underline goes back to the font's own style.
    EXPECT_EQ(F.Edit.Recording().LogText(), "");
    EXPECT_EQ(F.Log(), "TextOut(14,0) \"\x1e\" font=clWindow brush=clWindow bold\n"
                       "TextOut(21,0) \"hot\" font=clBlue brush=clWindow bold underline\n"
                       "TextOut(42,0) \"\x1f\" font=clWindow brush=clWindow bold\n"
                       "TextOut(56,0) \"select\" font=clBlue brush=clWindow bold\n");
    // Outside it: the window canvas.
    F.Pass(false);
    EXPECT_EQ(F.Edit.PaintRecording().LogText(), F.Log());
    EXPECT_EQ(F.Edit.Recording().Log.size(), 4u);
    // A hook whose handler fails still lets go of the paint canvas.
    F.Memo.OnDrawKey = [](TCanvas&, std::string_view, TRect, TColor) {
        throw std::runtime_error("x");
    };
    EXPECT_THROW(F.Paint(), std::runtime_error);
    F.Memo.OnDrawKey = nullptr;
    F.Edit.PaintRecording().Log.clear();
    F.Pass(false);
    EXPECT_EQ(F.Edit.PaintRecording().LogText(), "");
}

TEST(SteadyState, HotSpotMarkersPairInOrderWhenBeginIsEnd) {
    TMemoFixture F;
    F.Memo.HotSpot().Active = true;
    F.Memo.HotSpot().BeginChar = F.Memo.HotSpot().EndChar = '|';
    F.Edit.SetText("a|xy|b|c|");
    EXPECT_EQ(F.Paint(), "a<clWindow z253>|</><clBlue z252>xy</><clWindow z253>|</>b"
                         "<clWindow z253>|</><clBlue z252>c</><clWindow z253>|</>");
}

TEST(SteadyState, CaretLineAboveTheViewIsNotPainted) {
    TMemoFixture F(40, 3);
    F.AddRule(dtKeyShow, {"X"});
    F.Edit.SetText("x0\r\nx1\r\nx2\r\nx3\r\nx4\r\nx5");
    F.Edit.SetSel(4, 0); // line 1
    F.Edit.SetTopLine(3);
    EXPECT_EQ(F.Pass(true), "x0\nx1\nx2\nx3\nx4\nx5");
    EXPECT_EQ(F.Log(), "");
}

} // namespace
