#include "MemoFixture.h"

namespace {

TEST(RunDrawing, CanvasLogOfAPass) {
    TMemoFixture F;
    F.SqlRules();
    F.Edit.SetText("select a\r\nfrom \"t\"");
    F.Paint();
    EXPECT_EQ(F.Log(), "TextOut(0,0) \"select\" font=clBlue brush=clWindow\n"
                       "TextOut(0,13) \"from\" font=clBlue brush=clWindow\n"
                       "TextOut(35,13) \"\"t\"\" font=clGreen brush=clWindow\n");
    TCanvas& C = F.Edit.Canvas();
    EXPECT_EQ(C.Font.Color, clWindow); // the control's background colour after the pass
    EXPECT_EQ(F.Edit.CaretHideCount(), 0);
}

TEST(RunDrawing, OnDrawKeyGetsTheKeywordRun) {
    TMemoFixture F;
    F.SqlRules();
    TFont Font = F.Memo.Font();
    Font.Color = clBlack;
    F.Memo.SetFont(Font);
    F.Edit.SetText("  SELECT x");
    struct Call {
        std::string Key;
        TRect Rect;
        TColor KColor, CanvasColor;
    };
    std::vector<Call> Calls;
    F.Memo.OnDrawKey = [&](TCanvas& C, std::string_view Key, TRect R, TColor K) {
        Calls.push_back({std::string(Key), R, K, C.Font.Color});
        C.Brush.Color = clYellow; // stays for later runs of the pass
    };
    F.Paint();
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].Key, "SELECT");
    EXPECT_EQ(Calls[0].Rect, (TRect{14, 0, 14 + 6 * 7, 13}));
    EXPECT_EQ(Calls[0].KColor, clBlack);
    EXPECT_EQ(Calls[0].CanvasColor, clBlue);
    EXPECT_EQ(F.Log(), ""); // the handler drew it
    EXPECT_EQ(F.Edit.Canvas().Font.Color, clWindow);

    // A brush set by the handler colours the next runs until a marker resets it.
    F.Memo.HotSpot().Active = true;
    F.Memo.HotSpot().MarkerColor = clRed;
    F.Edit.SetText("SELECT \"q\" \x1eh\x1f \"r\"");
    F.Paint();
    EXPECT_EQ(F.Log(), "TextOut(49,0) \"\"q\"\" font=clGreen brush=clYellow\n"
                       "TextOut(77,0) \"\x1e\" font=clRed brush=clRed\n"
                       "TextOut(84,0) \"h\" font=clBlue brush=clWindow underline\n"
                       "TextOut(91,0) \"\x1f\" font=clRed brush=clRed\n"
                       "TextOut(105,0) \"\"r\"\" font=clGreen brush=clWindow\n");
    EXPECT_EQ(F.Edit.Canvas().Font.Style, 0u);
}

TEST(RunDrawing, RunsAcrossLinesAreDrawnPieceByPiece) {
    TMemoFixture F(10, 10);
    F.SqlRules();
    F.Memo.OnDrawKey = [](TCanvas&, std::string_view, TRect, TColor) {
        FAIL() << "wrapped keyword";
    };
    // "ab \"cdefg" | "hij" | "kl\" m": a region from the middle of line 0 into line 2.
    F.Edit.SetText("ab \"cdefg\r\nhij\r\nkl\" m");
    F.Paint();
    EXPECT_EQ(F.Log(), "TextOut(21,0) \"\"cdefg\" font=clGreen brush=clWindow\n"
                       "TextOut(0,13) \"hij\" font=clGreen brush=clWindow\n"
                       "TextOut(0,26) \"kl\"\" font=clGreen brush=clWindow\n");

    // A keyword wrapped by the edit control: drawn line by line, no OnDrawKey.
    TMemoFixture N(4, 10);
    N.SqlRules();
    N.Memo.OnDrawKey = [](TCanvas&, std::string_view, TRect, TColor) {
        FAIL() << "wrapped keyword";
    };
    N.Edit.SetText("SELECT");
    N.Paint();
    EXPECT_EQ(N.Log(), "TextOut(0,0) \"SELE\" font=clBlue brush=clWindow\n"
                       "TextOut(0,13) \"CT\" font=clBlue brush=clWindow\n");
}

TEST(RunDrawing, LineBreaksAtTheEndOfARun) {
    struct Case {
        std::vector<TKeyDescr> Ranges;
        const char* Log;
    } const Cases[] = {
        {{{0, 4, clRed, 0, 0}}, "TextOut(0,0) \"abc\" font=clRed brush=clWindow\n"},
        {{{3, 4, clRed, 0, 0}}, "TextOut(21,0) \"\" font=clRed brush=clWindow\n"},
        {{{0, 3, clRed, 0, 0}}, "TextOut(0,0) \"abc\r\" font=clRed brush=clWindow\n"},
        {{{0, 1, clRed, 254, 0}, {5, 5, clRed, 255, 0}}, ""},
    };
    for (const auto& C : Cases) {
        TMemoFixture F;
        F.Memo.SetColorLimMax(4);
        F.AddRule(dtEventDraw);
        F.Memo.OnDraw = [&](TObject*, const char*, TKeyDescr* A, int, int& Count) {
            for (auto& R : C.Ranges) A[Count++] = R;
        };
        F.Edit.SetText("abc\r\ndef");
        F.Paint();
        EXPECT_EQ(F.Log(), C.Log);
    }
}

TEST(RunDrawing, CaretShownAgainWhenAHandlerFails) {
    TMemoFixture F;
    F.SqlRules();
    F.Edit.SetText("select");
    F.Memo.OnDrawKey = [](TCanvas&, std::string_view, TRect, TColor) {
        throw std::runtime_error("handler failed");
    };
    EXPECT_THROW(F.Paint(), std::runtime_error);
    EXPECT_EQ(F.Edit.CaretHideCount(), 0);
    EXPECT_EQ(&F.Edit.Canvas(), &F.Edit.Recording()); // the paint canvas was let go
}

TEST(RunDrawing, SelectedTextIsNeverDrawn) {
    TMemoFixture F;
    F.SqlRules();
    F.Memo.HotSpot().Active = true;
    F.Edit.SetText("select \x1ex\x1f");
    F.Edit.SetSel(0, 10);
    F.Paint();
    EXPECT_EQ(F.Log(), "");
}

// A clipped paint draws exactly what the unclipped one draws that reaches into the clip: runs
// above the first visible line, pieces of a region across lines, the clip's edges inside a row.
// A key handler runs wherever its keyword is: the brush it leaves colours the later runs.
TEST(RunDrawing, AClippedPaintSkipsOnlyWhatTheClipLoses) {
    for (bool Handler : {false, true}) {
        const auto Setup = [Handler](TMemoFixture& F) {
            F.SqlRules();
            F.Memo.ColorRules().Items(0)->KeyMaxHeight = 4;
            F.Edit.SetText("select a \"x\r\nfrom t\r\nwhere b\r\nand c\" or d\r\nselect \"e\r\n"
                           "f\" from g\r\nwhere h\r\nselect i\r\nj\r\nk");
            F.Edit.SetTopLine(2);
            if (Handler)
                F.Memo.OnDrawKey = [](TCanvas& C, std::string_view, TRect, TColor) {
                    C.Brush.Color = clYellow;
                };
        };
        TMemoFixture Whole(20, 6);
        Setup(Whole);
        const std::string Runs = Whole.Paint();
        const std::vector<std::string> All = Whole.Edit.PaintRecording().Log;
        ASSERT_GT(All.size(), 4u);
        const TRect Clips[] = {
            {0, 0, 140, 13},   // the first row: the region from above ends there
            {0, 26, 140, 39},  // one row in the middle
            {0, 20, 140, 30},  // edges inside two rows
            {0, 51, 140, 52},  // one pixel of a row
            {0, -13, 140, 0},  // above the first row only
            {0, 78, 140, 200}, // below the last row
            {0, 0, 0, 0},      // nothing
        };
        for (const TRect& Clip : Clips) {
            TMemoFixture F(20, 6);
            Setup(F);
            F.Edit.PaintRecording().Clip = Clip;
            EXPECT_EQ(F.Paint(), Runs) << Clip.Top;
            std::vector<std::string> Expected;
            for (const std::string& L : All) {
                const int Y = std::stoi(L.substr(L.find(',') + 1));
                if (Y + 13 > Clip.Top && Y < Clip.Bottom) Expected.push_back(L);
            }
            EXPECT_EQ(F.Edit.PaintRecording().Log, Expected)
                << Clip.Top << "-" << Clip.Bottom << (Handler ? " with a key handler" : "");
        }
    }
}

} // namespace
