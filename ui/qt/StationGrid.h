#pragma once
// The station's tiles, filling the area they are given: the rows and columns follow the number
// of slots and the area's shape (ChooseGridShape). The arrow keys move the focus between tiles
// as they stand on the screen.

#include "ui/qt/StationGridShape.h"
#include "ui/qt/StationTile.h"

#include <QWidget>

#include <vector>

namespace klx {

class StationGrid : public QWidget {
    Q_OBJECT

public:
    explicit StationGrid(QWidget* parent = nullptr);

    // Makes count tiles (0 .. kMaxStationSlots), keeping the ones there are.
    void SetCount(int count);
    int Count() const { return static_cast<int>(tiles_.size()); }
    StationTile* Tile(int index) const { return tiles_.at(static_cast<size_t>(index)); }
    GridShape Shape() const { return shape_; }

signals:
    // A tile has been drawn.
    void tilePainted(int index);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Arrange();
    void MoveFocus(StationTile* from, int columns, int rows);

    std::vector<StationTile*> tiles_;
    GridShape shape_;
};

} // namespace klx
