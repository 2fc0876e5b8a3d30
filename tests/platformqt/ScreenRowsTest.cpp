// The screen-row bookkeeping as plain data: rows 10 pixels high on a view 100 wide, 50 high.
#include "ScreenRows.h"

#include <gtest/gtest.h>

namespace {

const QRect View(0, 0, 100, 50);
const TRowSpans Rows = {{0, 10}, {10, 20}, {20, 30}, {30, 40}, {40, 50}};
const TRowRectOf RowRect = [](int Y) { return QRect(0, Y, 100, 10); };

TRowDigests Drawing(std::initializer_list<std::pair<int, uint64_t>> Rows) {
    TRowDigests D;
    for (const auto& [Y, Digest] : Rows) D.Add(Y, Digest);
    return D;
}

TEST(RowDigests, EachDrawingCountsAndNoneIsUnknown) {
    TRowDigests D = Drawing({{0, 5}, {0, 7}, {10, 5}});
    EXPECT_NE(*D.Find(0), *D.Find(10));
    EXPECT_NE(*Drawing({{0, 5}, {0, 7}, {0, 9}}).Find(0),
              *Drawing({{0, 5}, {0, 9}, {0, 7}}).Find(0));
    EXPECT_NE(*Drawing({{10, TRowDigests::Unknown}}).Find(10), TRowDigests::Unknown);
    D.Set(20, 3);
    D.Erase(0);
    EXPECT_EQ(D.Find(0), nullptr);
    EXPECT_EQ(*D.Find(20), 3u);
}

TEST(ShownRows, APaintRecordsTheRowsItCoveredWhole) {
    TShownRows S;
    S.Painted(QRegion(View), Drawing({{0, 1}, {10, 2}}), Rows, RowRect, View);
    EXPECT_EQ(*S.Digests().Find(0), *Drawing({{0, 1}}).Find(0));
    // Half of row 0 repainted with another drawing, half of row 10 with the same.
    const TRowDigests Again = Drawing({{0, 9}, {10, 2}});
    S.Painted(QRegion(0, 5, 100, 10), Again, Rows, RowRect, View);
    EXPECT_EQ(*S.Digests().Find(0), TRowDigests::Unknown);
    EXPECT_EQ(*S.Digests().Find(10), *Again.Find(10));
    // A whole row repainted without runs shows none.
    S.Painted(QRegion(0, 10, 100, 10), TRowDigests(), Rows, RowRect, View);
    EXPECT_EQ(S.Digests().Find(10), nullptr);
}

TEST(ShownRows, APassRepaintsOnlyTheRowsThatChanged) {
    TShownRows S;
    S.Painted(QRegion(View), Drawing({{0, 1}, {10, 2}, {20, 3}}), Rows, RowRect, View);
    // Row 0 the same, row 10 changed, row 20's runs gone, row 30 new; the pass covered 0 to 40.
    const QRegion Dirty = S.Changed(Drawing({{0, 1}, {10, 4}, {30, 5}}), 0, 40, RowRect);
    EXPECT_EQ(Dirty, QRegion(0, 10, 100, 30));
    // A drawing that never said which rows it covers: each row it drew on is repainted.
    EXPECT_EQ(S.Changed(Drawing({{0, 1}}), 0, 0, RowRect), QRegion(0, 0, 100, 10));
}

TEST(ShownRows, WhatRowsShowMovesWithTheScroll) {
    TShownRows S;
    S.Painted(QRegion(View), Drawing({{0, 1}, {10, 2}, {40, 3}}), Rows, RowRect, View);
    const uint64_t Second = *S.Digests().Find(10);
    // Scrolled up by 11 pixels while the rows' tops moved by 10 (a fractional offset).
    S.Scrolled(-11, Rows, RowRect, View);
    EXPECT_EQ(S.Digests().Find(10), nullptr);
    ASSERT_NE(S.Digests().Find(0), nullptr); // row 10 now at 0
    EXPECT_EQ(*S.Digests().Find(0), Second);
    EXPECT_NE(S.Digests().Find(30), nullptr); // row 40 now at 30 (29 + 1)
    // Row 0 went off the view and is forgotten.
    int Count = 0;
    for (const auto& Row : S.Digests()) (void)Row, ++Count;
    EXPECT_EQ(Count, 2);
}

} // namespace
