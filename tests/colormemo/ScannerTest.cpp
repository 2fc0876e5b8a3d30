/*
 * Checks what a single rule finds in a text, and how several rules follow each other over the same
 * text. The table test sends each ScanCase through ScanOnce, which builds a fresh memo with one
 * rule and returns the runs of a full paint; the other tests set up their rules by hand to look at
 * overlaps, handler ranges and the MinPos and MaxPos bounds. As the results are read after
 * merging, neighbouring finds with the same colour and level show up as one run.
 */
#include "MemoFixture.h"

namespace {

// One rule, one text, the runs of a full pass.
struct ScanCase {
    const char* Name;
    TKeyDrawingType Type;
    std::vector<const char*> Lines; // keywords, begin/end or line-end lines by type
    // When set, a keyword is also found inside a longer word, such as the IN at the start of
    // INNER.
    bool PartWord;
    bool KeyCase;
    const char* Text;
    const char* Expected;
};

std::string ScanOnce(const ScanCase& C) {
    TMemoFixture F;
    TColorRule& R = F.AddRule(C.Type);
    // This is the colour for entries that name none; an entry such as "--;gray" brings its own.
    R.DefKeyColor = clBlue;
    R.PartWord = C.PartWord;
    R.SetKeyCase(C.KeyCase);
    // Each type reads its own list, so a line put into another list would have no effect on the
    // scan. An event rule has no lines, and the loop does nothing for it.
    for (auto* L : C.Lines)
        (C.Type == dtKeyShow    ? R.KeywordsLines()
         : C.Type == dtBeginEnd ? R.KeyBegEndLines()
                                : R.KeyLineEndLines())
            .Add(L);
    F.Edit.SetText(C.Text);
    return F.Paint();
}

TEST(ScanRule, DrawingTypes) {
    // In "AAAA" the search goes on behind each find, giving AA at 0 and at 2, which merge into one
    // run. At the start of "(* x *)" both begin keys match and the earlier entry is taken, so its
    // end key closes the region. Letters and "@" next to a keyword prevent a match; digits,
    // underscores and umlauts do not.
    const ScanCase Cases[] = {
        {"word test",
         dtKeyShow,
         {"IN"},
         false,
         false,
         "INNER JOIN x IN y",
         "INNER JOIN x <clBlue k>IN</> y"},
        {"part word",
         dtKeyShow,
         {"IN"},
         true,
         false,
         "INNER JOIN x IN y",
         "<clBlue k>IN</>NER JO<clBlue k>IN</> x <clBlue k>IN</> y"},
        {"@ is a word character",
         dtKeyShow,
         {"@"},
         false,
         false,
         "a@ @b @1 = @ ",
         "a@ @b <clBlue k>@</>1 = <clBlue k>@</> "},
        {"digits and underscore are no word characters",
         dtKeyShow,
         {"SELECT"},
         false,
         false,
         "1SELECT_",
         "1<clBlue k>SELECT</>_"},
        {"case-insensitive",
         dtKeyShow,
         {"SELECT"},
         false,
         false,
         "select Select",
         "<clBlue k>select</> <clBlue k>Select</>"},
        {"case-sensitive",
         dtKeyShow,
         {"SELECT"},
         false,
         true,
         "select SELECT",
         "select <clBlue k>SELECT</>"},
        {"non-overlapping occurrences",
         dtKeyShow,
         {"AA"},
         true,
         false,
         "AAAA",
         "<clBlue k>AAAA</>"},
        {"AA inside a word", dtKeyShow, {"AA"}, false, false, "AAAA", "AAAA"},
        {"exact blanks",
         dtKeyShow,
         {"ORDER BY"},
         false,
         false,
         "ORDER BY x ORDER  BY ORDER\r\nBY",
         "<clBlue k>ORDER BY</> x ORDER  BY ORDER\nBY"},
        {"umlauts are no word characters",
         dtKeyShow,
         {"SET"},
         false,
         false,
         "äSETö RESET SET1",
         "ä<clBlue k>SET</>ö RESET <clBlue k>SET</>1"},
        {"quoted region",
         dtBeginEnd,
         {"\";\";green"},
         false,
         false,
         "\"abc\" FROM \"x",
         "<clGreen>\"abc\"</> FROM \"x"},
        {"region across lines",
         dtBeginEnd,
         {"\";\";green"},
         false,
         false,
         "a \"b\r\nc\" d",
         "a <clGreen>\"b\nc\"</> d"},
        {"earlier entry wins a tie",
         dtBeginEnd,
         {"(*;*);navy", "(;);red"},
         false,
         false,
         "(* x *) (y)",
         "<clNavy>(* x *)</> <clRed>(y)</>"},
        {"no end key", dtBeginEnd, {"x;"}, false, false, "x y x", "x y x"},
        {"line end",
         dtBeginLineEnd,
         {"--;gray"},
         false,
         false,
         "a -- b\r\nc -- d",
         "a <$808080>-- b</>\nc <$808080>-- d</>"},
        {"event rule without handler", dtEventDraw, {}, false, false, "abc", "abc"},
    };
    for (const auto& C : Cases) EXPECT_EQ(ScanOnce(C), C.Expected) << C.Name;
}

TEST(ScanRule, OverlappingKeywordsAllYieldDescriptors) {
    TMemoFixture F;
    TColorRule& R = F.AddRule(dtKeyShow, {"AB;red", "BC;blue"});
    // AB and BC both lie inside the word ABC, so without this neither would be found.
    R.PartWord = true;
    F.Edit.SetText("ABC");
    R.PrepareLists();
    F.Memo.ColorRules().NeedPrepare = false;
    F.Paint();
    // Merged, the later keyword wins the shared character.
    EXPECT_EQ(F.MarkedUp(), "<clRed k>A</><clBlue k>BC</>");
}

TEST(ScanRule, EventRangesAreShiftedByFromPos) {
    TMemoFixture F;
    F.Memo.SetColorLimMax(4);
    TColorRule& R = F.AddRule(dtEventDraw);
    R.ZOrder = 3;
    R.KeyMaxHeight = 1;
    F.Edit.SetText("line0\r\nline1\r\nline2");
    F.Edit.SetTopLine(1);
    const char* Seen = nullptr;
    int High = 0;
    F.Memo.OnDraw = [&](TObject* Sender, const char* FromPos, TKeyDescr* A, int H, int& Count) {
        EXPECT_EQ(Sender, &R);
        EXPECT_EQ(Count, 0);
        EXPECT_EQ(A[0].StartPos, 0);
        // The pointer is read again after the paint, so the text it points to has to outlive the
        // pass.
        Seen = FromPos;
        High = H;
        A[0] = {0, 3, clRed, 0, 1};
        A[1] = {5, 5, clBlue, 9, 0};
        Count = 2;
    };
    EXPECT_EQ(F.Paint(), "line0\n<clRed z3>line</>1<clBlue z9></>\nline2");
    EXPECT_EQ(std::string(Seen, 5), "line1");
    EXPECT_EQ(High, 3);
    EXPECT_EQ(F.Memo.MinPos(), 7);
    EXPECT_EQ(F.Memo.MaxPos(), 12);
}

// The region opened by "[" never closes and adds no descriptor, but the third rule still scans the
// text and finds the C at 8. MaxPos is therefore 8, not the position of the bracket at 10.
TEST(ScanRule, SecondRuleContinuesAfterFirstEvenWhenRegionUnclosed) {
    TMemoFixture F;
    F.AddRule(dtKeyShow, {"A;red", "B;red"});
    F.AddRule(dtBeginEnd, {}, {"<;>;blue", "[;];green"});
    F.AddRule(dtKeyShow, {"C;navy"});
    F.Edit.SetText("A B <x> C [ open");
    EXPECT_EQ(F.Paint(), "<clRed k>A</> <clRed k>B</> <clBlue><x></> <clNavy k>C</> [ open");
    EXPECT_EQ(F.Memo.MinPos(), 0);
    EXPECT_EQ(F.Memo.MaxPos(), 8);
}

} // namespace
