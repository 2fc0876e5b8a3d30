#pragma once

#include "Color.h"

#include <cstdint>
#include <vector>

// One coloured range of the memo's text snapshot: positions StartPos..EndPos (inclusive).
struct TKeyDescr {
    int32_t StartPos;
    int32_t EndPos;
    TColor Color;
    uint8_t ZOrder;    // merge rank: higher is drawn over lower
    uint8_t IsKeyword; // 1 for keyword matches: offered to OnDrawKey
};
static_assert(sizeof(TKeyDescr) == 16);

// A block that holds no range.
inline constexpr int32_t NoRangePos = 2147483647;

// Reserved ranks with special treatment in merging and drawing.
inline constexpr uint8_t ZHotSpotText = 252;
inline constexpr uint8_t ZHotSpotMarker = 253;
inline constexpr uint8_t ZSelection = 254;
inline constexpr uint8_t ZTab = 255;

// The memo's descriptor blocks. Blocks are never removed while the list lives: each paint
// fills them again from 0, appending one only when the index to fill equals Count().
class TKeyDescrList {
public:
    TKeyDescrList() { FItems.reserve(100); }

    int Count() const { return int(FItems.size()); }
    int Capacity() const { return int(FItems.capacity()); }
    TKeyDescr& operator[](int Index) { return FItems[size_t(Index)]; }
    const TKeyDescr& operator[](int Index) const { return FItems[size_t(Index)]; }
    // Block Index for filling; Index == Count() appends one. Index is never above Count().
    TKeyDescr& Take(int Index) {
        if (Index == Count()) FItems.push_back({NoRangePos, NoRangePos, 0, 0, 0});
        return FItems[size_t(Index)];
    }

private:
    std::vector<TKeyDescr> FItems;
};
