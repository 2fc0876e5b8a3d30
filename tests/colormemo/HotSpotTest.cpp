// Hover and click over hot spots: only the point's own (visual) line is looked at.
#include "MemoFixture.h"

#include <optional>

namespace {

// B and E stand for the markers in the texts below.
std::string Markers(std::string S, char Begin, char End) {
    for (char& C : S) C = C == 'B' ? Begin : C == 'E' ? End : C;
    return S;
}

TEST(HotSpot, HoverAndClickTable) {
    struct Case {
        const char* Text;               // one line, B and E the markers
        char Begin, End;                // their characters
        int At;                         // the character under the point
        std::optional<std::string> SRC; // none: no hot spot there
    } const Cases[] = {
        {"ghBkmEpq", 30, 31, 3, "km"},
        {"ghBkmEpq", 30, 31, 4, "km"},
        {"ghBkmEpq", 30, 31, 5, "km"},
        {"ghBkmEpq", 30, 31, 0, {}},
        {"ghBkmEpq", 30, 31, 2, {}},
        {"ghBkmEpq", 30, 31, 6, {}},
        {"ghBkmEpq", 30, 31, 7, {}},
        {"ghEk", 30, 31, 1, "gh"},
        {"ghEk", 30, 31, 2, "gh"},
        {"xBghEyBkmE", 30, 31, 7, "km"},
        {"xBghEyBkmE", 30, 31, 5, {}},
        {"ghMkmMpq", 'M', 'M', 3, "km"},
        {"ghMkmMpq", 'M', 'M', 0, "gh"},
        {"ghMkmMpq", 'M', 'M', 2, "gh"},
        {"ghMkmMpq", 'M', 'M', 5, "km"},
        {"ghMkmMpq", 'M', 'M', 6, {}},
        {"ghMkmMpq", 'M', 'M', 7, {}},
        {"a\xE2\x86\x92"
         "BxE",
         30, 31, 3, "x"},
    };
    for (const auto& C : Cases) {
        TMemoFixture F;
        F.Memo.HotSpot().Active = true;
        F.Memo.HotSpot().BeginChar = C.Begin;
        F.Memo.HotSpot().EndChar = C.End;
        F.Edit.SetText(Markers(C.Text, C.Begin, C.End));
        const TSmallPoint P = F.Edit.PosFromChar(C.At);
        std::vector<std::string> Clicks;
        F.Memo.OnHotSpotClick = [&](TObject*, std::string_view S) { Clicks.emplace_back(S); };
        F.Memo.SetCursor(5);
        F.Edit.SetParentCursor(2);
        F.Memo.MouseMove(0, P.X + 1, P.Y + 1);
        EXPECT_EQ(F.Memo.Cursor(), C.SRC ? 1 : 2) << C.Text << " at " << C.At;
        F.Memo.MouseUp(TMouseButton::Right, 0, P.X + 1, P.Y + 1);
        EXPECT_EQ(Clicks, C.SRC ? std::vector<std::string>{*C.SRC} : std::vector<std::string>{})
            << C.Text << " at " << C.At;
    }
}

TEST(HotSpot, MarkersOnDifferentLinesAndInactiveSettings) {
    // Wrapped at 4 columns: "ab" B "c" | "def" E | "g".
    TMemoFixture F(4, 5);
    F.Memo.HotSpot().Active = true;
    F.Edit.SetText("ab\x1e"
                   "cdef\x1fg");
    ASSERT_EQ(F.Edit.LineIndex(1), 4);
    std::vector<std::string> Clicks;
    F.Memo.OnHotSpotClick = [&](TObject*, std::string_view S) { Clicks.emplace_back(S); };
    auto Move = [&](int Char) {
        const TSmallPoint P = F.Edit.PosFromChar(Char);
        F.Memo.MouseMove(0, P.X + 1, P.Y + 1);
        return F.Memo.Cursor();
    };
    EXPECT_EQ(Move(3), 0); // no closing marker on the opening marker's line
    EXPECT_EQ(Move(4), 1); // the closing line counts from its start
    const TSmallPoint P = F.Edit.PosFromChar(5);
    F.Memo.MouseUp(TMouseButton::Left, ssLeft, P.X + 1, P.Y + 1);
    EXPECT_EQ(Clicks, std::vector<std::string>{"def"}); // from the start of the visual line

    // Below the last line: read as the last line, no error.
    F.Memo.MouseMove(0, 1, 10000);
    // Inactive: the cursor stays, but a release over a hot spot while it is 1 still clicks.
    F.Memo.HotSpot().Active = false;
    F.Memo.SetCursor(1);
    Move(0);
    EXPECT_EQ(F.Memo.Cursor(), 1);
    F.Memo.MouseUp(TMouseButton::Left, 0, P.X + 1, P.Y + 1);
    EXPECT_EQ(Clicks.size(), 2u);
}

} // namespace
