#pragma once
// How the station's tiles share the window: rows and columns chosen from the number of slots
// and the area's shape, so that every tile is as large as it can be. Plain numbers, no toolkit:
// the choice is the same whatever draws the tiles.

#include "app/SlotOption.h"

#include <cstdint>

namespace klx {

// A tile reads best somewhat wider than high: its name, state word and remark are lines of text.
// Width per height, in tenths.
inline constexpr int32_t kTileAspectTenths = 16;

struct GridShape {
    int32_t rows = 1;
    int32_t columns = 1;

    bool operator==(const GridShape&) const = default;
};

// The rows and columns for slots tiles (clamped to 1 .. kMaxStationSlots) in an area of
// width x height pixels (an empty area counts as square). Of the shapes that hold every tile
// without an empty row or column, the one whose largest tile of kTileAspectTenths is biggest;
// among equals the one with fewer empty cells, then the wider one.
GridShape ChooseGridShape(int32_t slots, int32_t width, int32_t height);

} // namespace klx
