#include "ui/win32/StationGrid.h"

#include <algorithm>

namespace klx::win32 {

namespace {

// A character is about half as wide as the line is high.
constexpr int kLinesPerTile = 9;
constexpr int kCharactersPerLine = 24;

int Share(int length, int parts, int gap) {
    return std::max(1, (length - gap * (parts + 1)) / parts);
}

} // namespace

int StationTileFontHeight(int width, int height) {
    const int byHeight = height / kLinesPerTile;
    const int byWidth = width * 2 / kCharactersPerLine;
    return std::max(1, std::min(byHeight, byWidth));
}

int NeighbourTile(int index, int count, int columns, GridStep step) {
    if (count <= 0 || columns <= 0)
        return 0;
    index = std::clamp(index, 0, count - 1);
    const int column = index % columns;
    switch (step) {
    case GridStep::Left:
        return column > 0 ? index - 1 : index;
    case GridStep::Right:
        return column + 1 < columns && index + 1 < count ? index + 1 : index;
    case GridStep::Up:
        return index >= columns ? index - columns : index;
    case GridStep::Down:
        if (index + columns < count)
            return index + columns;
        // The row below is shorter: its last tile, if there is a row below at all.
        return (index / columns + 1) * columns < count ? count - 1 : index;
    }
    return index;
}

StationGridLayout LayOutStationGrid(int count, const PixelRect& area, int gap) {
    count = std::clamp(count, 1, kMaxStationSlots);
    gap = std::max(gap, 0);
    StationGridLayout best;
    int bestFont = -1;
    int bestEmpty = 0;
    for (int columns = 1; columns <= count; ++columns) {
        const int rows = (count + columns - 1) / columns;
        // A column more that leaves the last row as full is no better: skip the emptier grid.
        const int empty = columns * rows - count;
        const int font =
            StationTileFontHeight(Share(area.width, columns, gap), Share(area.height, rows, gap));
        if (font > bestFont || (font == bestFont && empty < bestEmpty)) {
            bestFont = font;
            bestEmpty = empty;
            best.columns = columns;
            best.rows = rows;
        }
    }
    const int width = Share(area.width, best.columns, gap);
    const int height = Share(area.height, best.rows, gap);
    best.fontHeight = bestFont;
    best.tiles.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int column = i % best.columns;
        const int row = i / best.columns;
        best.tiles.push_back({area.left + gap + column * (width + gap),
                              area.top + gap + row * (height + gap), width, height});
    }
    return best;
}

} // namespace klx::win32
