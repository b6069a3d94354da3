#include "ui/qt/StationGridShape.h"

#include <algorithm>

namespace klx {

GridShape ChooseGridShape(int32_t slots, int32_t width, int32_t height) {
    const int64_t count = std::clamp<int32_t>(slots, 1, kMaxStationSlots);
    if (width <= 0 || height <= 0)
        width = height = 1;
    GridShape best;
    // Scores compare as fractions: the largest tile of the chosen aspect that fits a cell of
    // width/columns x height/rows is min(width/columns, height/rows * aspect) wide. Scaled by
    // columns * rows * 10 to stay in integers.
    int64_t bestScore = -1, bestEmpty = 0, bestColumns = 0, bestRows = 1;
    for (int64_t columns = 1; columns <= count; ++columns) {
        const int64_t rows = (count + columns - 1) / columns;
        // A shape whose last row or column would be empty is the same as a smaller one.
        if ((rows - 1) * columns >= count)
            continue;
        const int64_t byWidth = int64_t{width} * 10 * rows;
        const int64_t byHeight = int64_t{height} * kTileAspectTenths * columns;
        const int64_t score = std::min(byWidth, byHeight);
        // Compare score/(columns*rows) against bestScore/(bestColumns*bestRows).
        const int64_t left = score * bestColumns * bestRows;
        const int64_t right = bestScore * columns * rows;
        const int64_t empty = rows * columns - count;
        const bool better =
            bestScore < 0 || left > right ||
            (left == right && (empty < bestEmpty || (empty == bestEmpty && columns > bestColumns)));
        if (better) {
            bestScore = score;
            bestEmpty = empty;
            bestColumns = columns;
            bestRows = rows;
        }
    }
    best.rows = static_cast<int32_t>(bestRows);
    best.columns = static_cast<int32_t>(bestColumns);
    return best;
}

} // namespace klx
