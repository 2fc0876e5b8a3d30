#include "ScreenRows.h"

#include <algorithm>
#include <climits>

uint64_t MixDigest(uint64_t H, uint64_t V) {
    H = (H ^ V) * 0xFF51AFD7ED558CCDull;
    return H ^ (H >> 29);
}

void TRowDigests::Add(int Y, uint64_t Drawing) {
    // Drawings come row by row: the row of the latest one is looked at first.
    if (FLatest >= FRows.size() || FRows[FLatest].first != Y) {
        FLatest = 0;
        while (FLatest < FRows.size() && FRows[FLatest].first != Y) ++FLatest;
        if (FLatest == FRows.size()) {
            FRows.emplace_back(Y, Drawing == Unknown ? 1 : Drawing);
            return;
        }
    }
    uint64_t& Digest = FRows[FLatest].second;
    Digest = MixDigest(Digest, Drawing);
    if (Digest == Unknown) Digest = 1;
}

void TRowDigests::Set(int Y, uint64_t Digest) {
    for (auto& Row : FRows)
        if (Row.first == Y) {
            Row.second = Digest;
            return;
        }
    FRows.emplace_back(Y, Digest);
}

void TRowDigests::Erase(int Y) {
    std::erase_if(FRows, [Y](const auto& Row) { return Row.first == Y; });
}

int RowHeight(const TRowSpans& Rows, int Y) {
    const auto It = std::lower_bound(Rows.begin(), Rows.end(), std::pair<int, int>(Y, INT_MIN));
    return It != Rows.end() && It->first == Y ? It->second - Y : 0;
}

void TShownRows::Scrolled(int Dy, const TRowSpans& Rows, const TRowRectOf& RowRect,
                          const QRect& View) {
    FShown.Shift(Dy);
    // Rows are known by their tops in whole pixels: where the scroll offset is fractional, a top
    // moves a pixel more or less than the pixels did.
    FShown.Remap([&](int Y) {
        for (const int D : {0, 1, -1})
            if (RowHeight(Rows, Y + D) > 0) return Y + D;
        return Y;
    });
    // Rows off the view are forgotten; the pixels kept are those of the rows left.
    FShown.EraseIf([&](const auto& Row) {
        return RowHeight(Rows, Row.first) <= 0 && !RowRect(Row.first).intersects(View);
    });
}

QRegion TShownRows::Changed(const TRowDigests& Wanted, int Top, int Bottom,
                            const TRowRectOf& RowRect) const {
    // The pass's rows tile the view from Top to Bottom: a row starting in between ends by Bottom.
    const auto Covered = [&](int Y) { return Y >= Top && Y < Bottom; };
    QRegion Dirty;
    for (const auto& [Y, Digest] : Wanted) {
        const uint64_t* Shown = FShown.Find(Y);
        if (!Covered(Y) || !Shown || *Shown != Digest) Dirty += RowRect(Y);
    }
    for (const auto& [Y, Digest] : FShown)
        if (Covered(Y) && !Wanted.Find(Y)) Dirty += RowRect(Y); // its runs are gone
    return Dirty;
}

void TShownRows::Painted(const QRegion& Region, const TRowDigests& Drawn, const TRowSpans& Rows,
                         const TRowRectOf& RowRect, const QRect& View) {
    const bool OneRect = Region.rectCount() == 1;
    const auto RowOf = [&](int Y) {
        const int H = RowHeight(Rows, Y);
        return H > 0 ? QRect(0, Y, View.width(), H) : RowRect(Y);
    };
    const auto Record = [&](int Y) {
        const QRect Row = RowOf(Y) & View;
        if (Row.isEmpty() || !Region.intersects(Row)) return;
        const uint64_t* Now = Drawn.Find(Y);
        if (OneRect ? Region.boundingRect().contains(Row)
                    : QRegion(Row).subtracted(Region).isEmpty()) {
            if (Now)
                FShown.Set(Y, *Now);
            else
                FShown.Erase(Y);
            return;
        }
        // Part of the row repainted: its pixels are one drawing only if both drew the same.
        const uint64_t* Before = FShown.Find(Y);
        if (!(Now ? Before && *Before == *Now : !Before)) FShown.Set(Y, TRowDigests::Unknown);
    };
    FScratch.clear();
    for (const auto& Row : FShown) FScratch.push_back(Row.first);
    for (const auto& Row : Drawn) FScratch.push_back(Row.first);
    for (int Y : FScratch) Record(Y);
    FShown.EraseIf([&](const auto& Row) { return !RowOf(Row.first).intersects(View); });
}
