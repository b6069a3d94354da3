#pragma once
// Where the station's tiles stand: one tile per slot, as large as the area allows for 1 to 64
// slots. The operator reads the tiles from a distance, so the grid is chosen for the largest
// text a tile can hold, not for the largest tile: a tile's text needs about twice as much width
// as height, and a grid of tall narrow tiles would make every line small.

#include "app/SlotOption.h"
#include "ui/win32/DesignLayout.h"

#include <vector>

namespace klx::win32 {

struct StationGridLayout {
    int columns = 0;
    int rows = 0;
    // Slot i's tile, row by row from the top left; count entries, all of one size.
    std::vector<PixelRect> tiles;
    // The height of the tile's ordinary lines in pixels; its state word is drawn larger.
    int fontHeight = 0;
};

// Tiles for count slots (clamped to 1..kMaxStationSlots) in area, gap pixels between the tiles
// and around them. A tile is never narrower or lower than 1 pixel, however small the area.
StationGridLayout LayOutStationGrid(int count, const PixelRect& area, int gap);

enum class GridStep { Left, Right, Up, Down };

// The tile an arrow key moves to from tile index in a grid of count tiles, columns wide, as
// they stand on the screen: along the row or the column, staying put at an edge; Down from a
// column the last row does not reach goes to the last tile.
int NeighbourTile(int index, int count, int columns, GridStep step);

// The height of a tile's ordinary lines for a tile of width x height: nine such lines fill its
// height (name, the state word at twice the size, two lines of final text, two of what to do, at
// a quarter line between lines, and the margins) and a line of about 24 characters its width.
int StationTileFontHeight(int width, int height);

} // namespace klx::win32
