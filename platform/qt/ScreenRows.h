#pragma once

#include <QRect>
#include <QRegion>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// The screen's rows and what the colour runs drew on them, so that a pass outside a paint asks
// for a repaint of the rows whose drawing changed only. Rows are known by their top in client
// pixels (viewport y); a row spans [top, bottom). Plain data, no widget; GUI thread only.

// A digest of what was drawn on each row, by the row's y. A handful of rows: a flat list.
class TRowDigests {
public:
    static constexpr uint64_t Unknown = 0; // a row whose pixels match no drawing
    const uint64_t* Find(int Y) const {
        for (const auto& [RowY, Digest] : FRows)
            if (RowY == Y) return &Digest;
        return nullptr;
    }
    // Adds a drawing to the row's digest, which is never Unknown for a row drawn on. The order
    // counts from the third drawing on (the first two commute): equal pieces drawn in another
    // order draw the same pixels unless they overlap.
    void Add(int Y, uint64_t Drawing);
    void Set(int Y, uint64_t Digest);
    void Erase(int Y);
    void Clear() { FRows.clear(); }
    bool Empty() const { return FRows.empty(); }
    auto begin() const { return FRows.begin(); }
    auto end() const { return FRows.end(); }
    template <class F> void EraseIf(F&& Pred) { std::erase_if(FRows, Pred); }
    void Shift(int Dy) {
        for (auto& Row : FRows) Row.first += Dy;
    }
    template <class F> void Remap(F&& NewY) {
        for (auto& Row : FRows) Row.first = NewY(Row.first);
    }

private:
    std::vector<std::pair<int, uint64_t>> FRows;
    size_t FLatest = 0; // where Add found its row last
};

// A multiply-xorshift step of a digest.
uint64_t MixDigest(uint64_t H, uint64_t V);

// The rows on the view, (top, bottom) in order.
using TRowSpans = std::vector<std::pair<int, int>>;
// The height of the row whose top is Y among Rows; 0 when none starts there.
int RowHeight(const TRowSpans& Rows, int Y);
// The rectangle of the row whose top is Y, whole width, wherever it is (on the view or not).
using TRowRectOf = std::function<QRect(int Y)>;

// What the runs put on each row of the screen, as the latest paints left it: a digest of the
// runs the latest paint covering the whole row drew there (none: no run), moved with the pixels
// when the view scrolls. A paint that covered only part of a row leaves it Unknown unless it
// drew the same.
class TShownRows {
public:
    const TRowDigests& Digests() const { return FShown; }

    // The view moved its pixels by Dy (or will repaint them all); Rows are those on the view
    // now, View the viewport's rectangle.
    void Scrolled(int Dy, const TRowSpans& Rows, const TRowRectOf& RowRect, const QRect& View);
    // The rows to repaint for a pass outside the paint that drew Wanted and covered the view
    // from Top to Bottom: those whose drawing differs from what the screen shows, those whose
    // runs are gone, and any drawn on outside that range whatever it shows.
    QRegion Changed(const TRowDigests& Wanted, int Top, int Bottom,
                    const TRowRectOf& RowRect) const;
    // A paint into the screen drew Drawn over Region: the rows it covered wholly show it.
    void Painted(const QRegion& Region, const TRowDigests& Drawn, const TRowSpans& Rows,
                 const TRowRectOf& RowRect, const QRect& View);

private:
    TRowDigests FShown;
    std::vector<int> FScratch;
};
