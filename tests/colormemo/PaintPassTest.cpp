/*
 * Checks a colour memo's initial state and setters, then what a paint pass makes of rules,
 * selection, hot spots and handler-supplied ranges. Most pass tests build a fresh fixture per
 * case, set rules and flags, then the text, then the selection or top line, and compare the
 * marked-up runs with an expected string. Run positions count \r and \n and include both ends,
 * although the printed form leaves \r out. RunCount, MinPos and the buffer sizes are read after a
 * pass because they describe the latest one.
 */
#include "MemoFixture.h"

#include "OSVersion.h"

namespace {

TEST(ColorMemo, StateAfterConstruction) {
    TMemoFixture F;
    EXPECT_EQ(F.Memo.Parent, &F.Form);
    EXPECT_EQ(F.Memo.TextBufSize(), 2048);
    EXPECT_EQ(F.Memo.KeyList().Count(), 0);
    EXPECT_GE(F.Memo.KeyList().Capacity(), 100);
    EXPECT_EQ(F.Memo.CharAttrsSize(), 0);
    EXPECT_EQ(F.Memo.DrawBuf(), nullptr);
    EXPECT_EQ(F.Memo.ColorLimMax(), 0);
    EXPECT_FALSE(F.Memo.RedrawAlways);
    EXPECT_FALSE(F.Memo.OnDraw || F.Memo.OnDrawKey || F.Memo.OnHotSpotClick || F.Memo.OnVScroll ||
                 F.Memo.OnHScroll);
    EXPECT_EQ(F.Memo.ColorRules().Count(), 0);
    const THotSpot& H = F.Memo.HotSpot();
    EXPECT_EQ(H.BeginChar, 30);
    EXPECT_EQ(H.EndChar, 31);
    EXPECT_EQ(H.Color, clBlue);
    EXPECT_EQ(H.MarkerColor, clWindow);
    EXPECT_FALSE(H.Active);
    EXPECT_TRUE(H.Underlined);
    EXPECT_TRUE(F.Memo.CanPaint());

    // A plain component as owner gives no parent, and without a parent a pass does nothing, as the
    // "no parent" case below shows.
    TComponent NotWindowed;
    TModelMemo Edit;
    TColorMemo Loose(&NotWindowed, Edit);
    EXPECT_EQ(Loose.Parent, nullptr);
}

TEST(ColorMemo, ColorLimMaxAndHotSpotWriters) {
    TMemoFixture F;
    F.Memo.SetColorLimMax(5);
    const TKeyDescr* Five = F.Memo.DrawBuf();
    ASSERT_NE(Five, nullptr);
    // Setting the same size again must keep the buffer, so the pointer stays equal. After a real
    // change only non-null is checked, because a new allocation may land at the old address.
    F.Memo.SetColorLimMax(5);
    EXPECT_EQ(F.Memo.DrawBuf(), Five);
    F.Memo.SetColorLimMax(7);
    EXPECT_NE(F.Memo.DrawBuf(), nullptr);
    F.Memo.SetColorLimMax(0);
    EXPECT_EQ(F.Memo.DrawBuf(), nullptr);
    F.Memo.SetColorLimMax(3);
    // A negative limit is stored as given but, like 0, leaves no buffer.
    F.Memo.SetColorLimMax(-2);
    EXPECT_EQ(F.Memo.DrawBuf(), nullptr);
    EXPECT_EQ(F.Memo.ColorLimMax(), -2);

    THotSpot H;
    H.BeginChar = '[';
    H.EndChar = ']';
    H.Color = clRed;
    H.MarkerColor = clYellow;
    H.Active = true;
    H.Underlined = false;
    // SetHotSpot copies the values into the memo's own object; its address must not change, so
    // references taken earlier stay valid.
    THotSpot* Own = &F.Memo.HotSpot();
    F.Memo.SetHotSpot(H);
    EXPECT_EQ(&F.Memo.HotSpot(), Own);
    EXPECT_EQ(Own->BeginChar, '[');
    EXPECT_EQ(Own->EndChar, ']');
    EXPECT_EQ(Own->Color, clRed);
    EXPECT_EQ(Own->MarkerColor, clYellow);
    EXPECT_FALSE(Own->Underlined);
    EXPECT_TRUE(Own->Active);
    EXPECT_THROW(Own->Assign(nullptr), EConvertError);
}

TEST(ColorMemo, LineQueriesUseTheSelectionsLowerEnd) {
    TMemoFixture F;
    F.Edit.SetText("abc\r\ndef\r\nghi");
    F.Edit.SetSel(5, 4);
    EXPECT_EQ(F.Memo.GetCaretLine(), 1);
    EXPECT_EQ(F.Memo.GetCaretColumn(), 0);
    F.Edit.SetSel(7, 0);
    EXPECT_EQ(F.Memo.GetCaretColumn(), 2);
    F.Edit.SetTopLine(2);
    EXPECT_EQ(F.Memo.GetFirstVisibleLine(), 2);
}

TEST(PaintPass, DoesNothingWhenItMustNot) {
    struct Case {
        const char* Name;
        std::function<void(TMemoFixture&)> Set;
    } const Cases[] = {
        {"disabled", [](TMemoFixture& F) { F.Memo.SetEnabled(false); }},
        {"invisible", [](TMemoFixture& F) { F.Memo.SetVisible(false); }},
        {"no parent", [](TMemoFixture& F) { F.Memo.Parent = nullptr; }},
        {"no rules, hot spots inactive", [](TMemoFixture& F) { F.Memo.ColorRules().Clear(); }},
    };
    for (const auto& C : Cases) {
        TMemoFixture F;
        F.SqlRules();
        // This runs after SqlRules because the last case clears the rules again; the other way
        // round they would be back before the paint.
        C.Set(F);
        F.Edit.SetText("select 1");
        F.Edit.SetSel(0, 3); // a selection alone would make a run
        int Hidden = 0;
        struct TWatch : TRecordingCanvas {
            using TRecordingCanvas::TRecordingCanvas;
        };
        F.Paint();
        EXPECT_EQ(F.Log(), "") << C.Name;
        EXPECT_EQ(F.Memo.RunCount(), 0) << C.Name;
        EXPECT_EQ(F.Edit.CaretHideCount(), Hidden) << C.Name;
        EXPECT_EQ(F.Edit.CaretHideCalls(), 0) << C.Name; // not even hidden and shown again
    }
    // An old system: no colours ever.
    TModelMemo Edit;
    // A fresh memo on the default system can paint, as StateAfterConstruction checks, so the low
    // version is what turns painting off here.
    Edit.SetSystemMajorVersion(3);
    TTestForm Form;
    TColorMemo Old(&Form, Edit);
    Old.ColorRules().AddRule()->KeyDrawingType = dtKeyShow;
    Old.ColorRules().Items(0)->KeywordsLines().Add("A");
    Edit.SetText("A");
    Edit.Paint(Old);
    EXPECT_FALSE(Old.CanPaint());
    EXPECT_EQ(Edit.Recording().LogText(), "");
}

// SQL keywords match in either case but only as whole words, where a digit ends a word: SET is
// coloured in SET1, not in SETTINGS. No run shows a z, so overlaps are settled between equal
// levels, where the later range wins: a quoted region covers FROM, while AND cuts through it. A
// quote that never closes makes no region, so the keyword after it keeps its colour.
TEST(PaintPass, SqlEditorColours) {
    struct Case {
        const char* Text;
        const char* Expected;
    } const Cases[] = {
        {"select * from t where a in (1, 2)",
         "<clBlue k>select</> * <clBlue k>from</> t <clBlue k>where</> a <clNavy k>in</> (1, 2)"},
        {"ORDER  BY x", "ORDER  BY x"},
        {"ORDER\r\nBY", "ORDER\nBY"},
        {"RESET SETTINGS SET1", "RESET SETTINGS <clBlue k>SET</>1"},
        {"\"FROM x\" \"a AND b\"",
         "<clGreen>\"FROM x\"</> <clGreen>\"a </><clNavy k>AND</><clGreen> b\"</>"},
        {"@p @ @1", "@p <clRed k>@</> <clRed k>@</>1"},
        {"'select'", "'<clBlue k>select</>'"},
        {"x = 'text'", "x = 'text'"},
        {"select \"unclosed from", "<clBlue k>select</> \"unclosed <clBlue k>from</>"},
    };
    for (const auto& C : Cases) {
        TMemoFixture F;
        F.SqlRules();
        F.Edit.SetText(C.Text);
        EXPECT_EQ(F.Paint(), C.Expected) << C.Text;
    }
}

TEST(PaintPass, ScanStartFollowsTheFirstRulesKeyMaxHeight) {
    std::string Text;
    for (int I = 0; I < 20; ++I) Text += "L" + std::to_string(I) + (I == 8 ? " \"q" : "") + "\r\n";
    // A region opened on line 8 and closed on line 10.
    Text.replace(Text.find("L10"), 3, "L10\"");
    struct Case {
        int KeyMaxHeight, Top;
        bool Region; // the region's visible part is green
    } const Cases[] = {{3, 10, true}, {1, 10, false}, {3, 9, true}, {0, 10, false}, {-5, 9, false}};
    for (const auto& C : Cases) {
        TMemoFixture F(40, 5);
        F.AddRule(dtBeginEnd, {}, {"\";\";green"}).KeyMaxHeight = C.KeyMaxHeight;
        F.Edit.SetText(Text);
        F.Edit.SetTopLine(C.Top);
        const std::string Out = F.Paint();
        EXPECT_EQ(Out.find("<clGreen>\"q\nL9\nL10\"</>") != std::string::npos, C.Region)
            << C.KeyMaxHeight << " " << C.Top << "\n"
            << Out;
        // Without the opening quote, the closing one opens a region that never closes.
        if (!C.Region) {
            EXPECT_EQ(Out.find("<clGreen>"), std::string::npos) << Out;
        }
    }
}

TEST(PaintPass, LinesCutAtTheBottomEdgeAndCurrentLineOnly) {
    // 3 lines of 13 pixels fit a client height of 40; the fourth (top 39 + 13 >= 40) does not.
    TMemoFixture F(40, 3);
    F.Edit.SetClientSize(280, 40);
    F.AddRule(dtKeyShow, {"X"});
    F.Edit.SetText("x0\r\nx1\r\nx2\r\nx3\r\nx4");
    EXPECT_EQ(F.Paint(), "<clRed k>x</>0\n<clRed k>x</>1\n<clRed k>x</>2\nx3\nx4");

    F.Edit.SetClientSize(280, 39); // line 2 ends exactly at the bottom: not painted
    EXPECT_EQ(F.Paint(), "<clRed k>x</>0\n<clRed k>x</>1\nx2\nx3\nx4");

    F.Edit.SetClientSize(280, 130);
    F.Edit.SetSel(4, 0); // line 1
    EXPECT_EQ(F.Pass(true), "x0\n<clRed k>x</>1\nx2\nx3\nx4");
    F.Edit.SetSel(17, 0); // the last line: up to the end of its text
    EXPECT_EQ(F.Pass(true), "x0\nx1\nx2\nx3\n<clRed k>x</>4");
    F.Edit.SetClientSize(280, 50);
    F.Edit.SetSel(13, 0); // line 3, partly hidden at the bottom: nothing
    EXPECT_EQ(F.Pass(true), "x0\nx1\nx2\nx3\nx4");
}

TEST(PaintPass, TextBufGrowsWith1024ToSpare) {
    // A text of 2045 leaves three of the 2048 characters free and the buffer stays. At 2046 only
    // two would be left, so it grows to 2046 + 1024 = 3070.
    for (auto [Length, Size] : {std::pair{2045, 2048}, std::pair{2046, 3070}}) {
        TMemoFixture F;
        F.AddRule(dtKeyShow, {"X"});
        F.Edit.SetText(std::string(size_t(Length), 'a'));
        F.Paint();
        EXPECT_EQ(F.Memo.TextBufSize(), Size) << Length;
    }
}

// Descriptors supplied by a handler, to drive the merge directly.
void Supply(TMemoFixture& F, std::vector<TKeyDescr> Ranges) {
    // The handler below ignores the upper index it is given, so the lists passed in must fit this
    // limit.
    F.Memo.SetColorLimMax(16);
    F.AddRule(dtEventDraw);
    // Ranges is captured by copy because the handler outlives this call. It appends at Count and
    // so relies on Count arriving as 0.
    F.Memo.OnDraw = [Ranges](TObject*, const char*, TKeyDescr* A, int, int& Count) {
        for (auto& R : Ranges) A[Count++] = R;
    };
}

TEST(PaintPass, MergeByZOrder) {
    // Each range is first position, last position, colour, level and keyword flag. With both ends
    // included, {1, 1} is one character and {4, 3} is empty. clBlack has the value 0, so its case
    // shows that a zero colour is still told apart from no colour.
    struct Case {
        const char* Name;
        std::vector<TKeyDescr> Ranges;
        const char* Expected;
    } const Cases[] = {
        {"split by a higher level",
         {{0, 9, clRed, 0, 0}, {3, 4, clBlue, 1, 0}},
         "<clRed>012</><clBlue z1>34</><clRed>56789</>"},
        {"higher level wins in any order",
         {{3, 4, clBlue, 1, 0}, {0, 9, clRed, 0, 0}},
         "<clRed>012</><clBlue z1>34</><clRed>56789</>"},
        {"equal level: later wins",
         {{0, 9, clRed, 0, 0}, {3, 4, clBlue, 0, 0}},
         "<clRed>012</><clBlue>34</><clRed>56789</>"},
        {"black next to nothing is a run", {{2, 3, clBlack, 0, 0}}, "01<clBlack>23</>456789"},
        {"gaps are no runs",
         {{0, 1, clRed, 0, 0}, {5, 6, clRed, 0, 0}},
         "<clRed>01</>234<clRed>56</>789"},
        {"empty ranges are skipped",
         {{4, 3, clRed, 0, 0}, {1, 1, clBlue, 0, 0}},
         "0<clBlue>1</>23456789"},
    };
    for (const auto& C : Cases) {
        TMemoFixture F;
        Supply(F, C.Ranges);
        F.Edit.SetText("0123456789");
        EXPECT_EQ(F.Paint(), C.Expected) << C.Name;
    }
}

TEST(PaintPass, RunListGrowsWhenRunsOutnumberDescriptors) {
    TMemoFixture F;
    // The blue range splits the red one into 0-2, 3-4 and 5-9, so two descriptors become three
    // runs.
    Supply(F, {{0, 9, clRed, 0, 0}, {3, 4, clBlue, 1, 0}});
    F.Edit.SetText("0123456789");
    F.Paint();
    EXPECT_EQ(F.Memo.RunCount(), 3);
    EXPECT_EQ(F.Memo.KeyList().Count(), 3);
}

TEST(PaintPass, AllRangesEmptyGivesNoRuns) {
    TMemoFixture F;
    Supply(F, {{5, 2, clRed, 0, 0}});
    F.Edit.SetText("0123456789");
    EXPECT_EQ(F.Paint(), "0123456789");
    EXPECT_EQ(F.Log(), "");
}

TEST(PaintPass, SelectionTabsHotSpotsAndCaretLine) {
    // The expected levels fix the precedence: tabs 255, selection 254, hot spot markers 253, hot
    // spot text 252, all above the SQL rules at 0. A caret at 6, after the last character, gives a
    // run over 4 and 5; a caret at the line start 4 still gives that one character.
    struct Case {
        const char* Name;
        const char* Text;
        int SelStart, SelLength;
        bool WantTabs, HotSpots, RedrawAlways;
        const char* Expected;
    } const Cases[] = {
        {"half-selected keyword", "select x", 3, 5, false, false, false,
         "<clBlue k>sel</><clRed z254>ect x</>"},
        {"one selected character", "ab", 1, 1, false, false, false, "a<clRed z254>b</>"},
        {"tabs split out", "select\tfrom", 0, 0, true, false, false,
         "<clBlue k>select</><clWindow z255>\t</><clBlue k>from</>"},
        {"tabs stay inside runs without WantTabs", "\"a\tb\"", 0, 0, false, false, false,
         "<clGreen>\"a\tb\"</>"},
        {"hot spot",
         "a\x1exy\x1f"
         "b",
         0, 0, false, true, false,
         "a<clWindow z253>\x1e</><clBlue z252>xy</><clWindow z253>\x1f</>b"},
        {"unclosed second hot spot", "\x1exy\x1f \x1ez", 0, 0, false, true, false,
         "<clWindow z253>\x1e</><clBlue z252>xy</><clWindow z253>\x1f</> \x1ez"},
        {"caret line at a line start", "ab\r\ncd", 4, 0, false, false, true, "ab\n<clBlack>c</>d"},
        {"caret line", "ab\r\ncd", 6, 0, false, false, true, "ab\n<clBlack>cd</>"},
    };
    for (const auto& C : Cases) {
        TMemoFixture F;
        F.SqlRules();
        F.Memo.SetWantTabs(C.WantTabs);
        F.Memo.HotSpot().Active = C.HotSpots;
        F.Memo.RedrawAlways = C.RedrawAlways;
        TFont Font = F.Memo.Font();
        // The caret-line run takes the font's colour, hence clBlack in the last two cases.
        Font.Color = clBlack;
        F.Memo.SetFont(Font);
        F.Edit.SetText(C.Text);
        F.Edit.SetSel(C.SelStart, C.SelLength);
        EXPECT_EQ(F.Paint(), C.Expected) << C.Name;
        EXPECT_EQ(F.Edit.CaretHideCount(), 0) << C.Name;
    }
}

TEST(PaintPass, MinAndMaxSpanEveryDescriptor) {
    TMemoFixture F;
    F.SqlRules();
    // The first keyword starts at 2 and the last ends at 16, the final index of the 17 characters.
    // That span is 15 positions, and the expected attribute size is one more.
    F.Edit.SetText("x select \"q\" from");
    F.Paint();
    EXPECT_EQ(F.Memo.MinPos(), 2);
    EXPECT_EQ(F.Memo.MaxPos(), 16);
    EXPECT_EQ(F.Memo.CharAttrsSize(), 16);
}

} // namespace
