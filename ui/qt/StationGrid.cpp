/*
 * Creates and removes StationTile children so their number matches SetCount, places them in the
 * rows and columns ChooseGridShape gives for the widget's size, and moves the keyboard focus
 * between them when a tile asks. Arrange writes shape_ and MoveFocus reads it, so focus moves
 * follow the layout last placed. Arrange runs after every change of count and every resize.
 */
#include "ui/qt/StationGrid.h"

#include <QResizeEvent>

#include <algorithm>

namespace klx {

namespace {

// Pixels left between neighbouring cells, across and down.
constexpr int kGap = 6;

} // namespace

StationGrid::StationGrid(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("stationGrid"));
}

void StationGrid::SetCount(int count) {
    // Tiles go from the end only, so the ones that stay keep their index, object name and the
    // index captured in their painted connection.
    count = std::clamp(count, 0, static_cast<int>(kMaxStationSlots));
    while (Count() > count) {
        delete tiles_.back();
        tiles_.pop_back();
    }
    while (Count() < count) {
        auto* tile = new StationTile(this);
        const int index = Count();
        tile->setObjectName(QStringLiteral("stationTile%1").arg(index + 1));
        connect(tile, &StationTile::moveFocus, this,
                [this, tile](int columns, int rows) { MoveFocus(tile, columns, rows); });
        connect(tile, &StationTile::painted, this, [this, index] { emit tilePainted(index); });
        tiles_.push_back(tile);
        tile->show();
    }
    // Tab goes through the tiles in reading order.
    for (size_t i = 1; i < tiles_.size(); ++i)
        setTabOrder(tiles_[i - 1], tiles_[i]);
    Arrange();
}

void StationGrid::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Arrange();
}

void StationGrid::Arrange() {
    shape_ = ChooseGridShape(Count(), width(), height());
    // Example: width 300 with 3 columns gives (300 - 12) / 3 = 96, so tiles start at 0, 102 and
    // 204; max(…, 1) keeps a size positive when the area is smaller than its gaps.
    const int cellWidth = (width() - kGap * (shape_.columns - 1)) / shape_.columns;
    const int cellHeight = (height() - kGap * (shape_.rows - 1)) / shape_.rows;
    for (int i = 0; i < Count(); ++i) {
        const int row = i / shape_.columns, column = i % shape_.columns;
        tiles_[static_cast<size_t>(i)]->setGeometry(
            column * (cellWidth + kGap), row * (cellHeight + kGap), std::max(cellWidth, 1),
            std::max(cellHeight, 1));
    }
}

void StationGrid::MoveFocus(StationTile* from, int columns, int rows) {
    const auto it = std::find(tiles_.begin(), tiles_.end(), from);
    if (it == tiles_.end())
        return;
    const int index = static_cast<int>(it - tiles_.begin());
    int row = index / shape_.columns + rows;
    int column = index % shape_.columns + columns;
    // Left and right run on through the rows, as reading does; up and down stop at the edge.
    if (columns != 0) {
        // Example: with 3 columns, Right on index 2 goes to index 3, the first tile of the next
        // row.
        const int next = index + columns;
        if (next >= 0 && next < Count())
            tiles_[static_cast<size_t>(next)]->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A row past the last one is caught below, since its index is then at least Count.
    if (row < 0 || column < 0 || column >= shape_.columns)
        return;
    const int next = row * shape_.columns + column;
    if (next < Count())
        tiles_[static_cast<size_t>(next)]->setFocus(Qt::OtherFocusReason);
}

} // namespace klx
