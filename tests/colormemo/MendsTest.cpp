// Inputs the engine must survive where following the plain steps would leave the text.
#include "MemoFixture.h"

#include <climits>

namespace {

TEST(Mends, EventRangesOutsideTheScannedTextAreCutOrDropped) {
    struct Case {
        const char* Name;
        TKeyDescr Range; // relative to FromPos, which is line 1 ("line1", offset 7)
        const char* Expected;
    } const Cases[] = {
        {"before FromPos", {-5, 1, clRed, 0, 0}, "line0\n<clRed>li</>ne1\nline2"},
        {"past LimitPos",
         {3, 1000, clRed, 0, 0},
         "line0\n"
         "lin<clRed>e1\nline2</>"},
        {"wholly before", {-100, -50, clRed, 0, 0}, "line0\nline1\nline2"},
        {"overflowing", {INT_MAX - 3, INT_MAX, clRed, 0, 0}, "line0\nline1\nline2"},
        {"underflowing", {INT_MIN, INT_MIN + 5, clRed, 0, 0}, "line0\nline1\nline2"},
        {"no-range marker", {NoRangePos, NoRangePos, clRed, 0, 0}, "line0\nline1\nline2"},
        {"reversed", {4, 2, clRed, 0, 0}, "line0\nline1\nline2"},
    };
    for (const auto& C : Cases) {
        TMemoFixture F;
        F.Memo.SetColorLimMax(2);
        F.AddRule(dtEventDraw);
        F.Memo.OnDraw = [&](TObject*, const char*, TKeyDescr* A, int, int& Count) {
            A[0] = C.Range;
            Count = 1;
        };
        F.Edit.SetText("line0\r\nline1\r\nline2");
        F.Edit.SetTopLine(1);
        EXPECT_EQ(F.Paint(), C.Expected) << C.Name;
        // These bounds hold for the dropped ranges too, so -1 is the lowest MinPos allowed.
        EXPECT_GE(F.Memo.MinPos(), -1) << C.Name;
        EXPECT_LE(F.Memo.MaxPos(), F.Edit.TextLength()) << C.Name;
    }
}

TEST(Mends, CountsBeyondTheBufferAreCut) {
    TMemoFixture F;
    F.Memo.SetColorLimMax(2);
    F.AddRule(dtEventDraw);
    F.Memo.OnDraw = [](TObject*, const char*, TKeyDescr* A, int High, int& Count) {
        for (int I = 0; I <= High; ++I) A[I] = {I * 2, I * 2, clRed, 0, 0};
        // High is the last usable index, 1 here, so the loop fills two entries, for "a" and "c".
        // The count claims far more than that, and only those two may be read.
        Count = 1000;
    };
    F.Edit.SetText("abcdef");
    EXPECT_EQ(F.Paint(), "<clRed>a</>b<clRed>c</>def");
}

TEST(Mends, UpperTextHasRoomForItsZeroAndIsReused) {
    TMemoFixture F;
    TColorRule& R = F.AddRule(dtKeyShow, {"X"});
    F.Edit.SetText("abc x");
    F.Paint();
    // Five characters plus the closing zero. The second paint must give 6 again, not a size that
    // grows with each pass.
    EXPECT_EQ(R.UpperTextLen(), 6);
    F.Paint();
    EXPECT_EQ(R.UpperTextLen(), 6);
}

TEST(Mends, StaleBeginEndEntriesNeverReachPastTheLineBreak) {
    TMemoFixture F;
    F.Edit.SetText("a -- b\r\nxyz");
    TColorRule& R = F.AddRule(dtBeginEnd, {}, {"--;xyz;red"});
    R.PrepareLists();
    F.Memo.ColorRules().NeedPrepare = false; // the next paint does not compile
    // The entry was compiled with "xyz" as its end key, but is now scanned as a line-end rule. The
    // region must stop before the break and not run on to the "xyz" in the next line.
    R.KeyDrawingType = dtBeginLineEnd;
    EXPECT_EQ(F.Paint(), "a <clRed>-- b</>\nxyz");
}

} // namespace
