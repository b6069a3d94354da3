// The station's tiles on the screen: the grid's shape for 1 to 64 slots in areas of several
// shapes, the tile's words, colours and accessible texts, and moving between tiles with the keys.

#include "ui/qt/StationGrid.h"
#include "ui/qt/StationGridShape.h"
#include "ui/qt/StationTile.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace klx::test {
namespace {

struct ShapeCase {
    int32_t count, width, height;
    GridShape shape;
};

TEST(StationGridShape, FillsTheAreaWithTheLargestTiles) {
    const ShapeCase cases[] = {
        // One logger takes the whole screen, whatever its shape.
        {1, 1920, 900, {1, 1}},
        {1, 900, 1500, {1, 1}},
        // Side by side on a wide screen, one above the other on an upright one.
        {2, 1920, 900, {1, 2}},
        {2, 900, 1500, {2, 1}},
        // An empty cell is worth it when the tiles grow: 3 in two rows on a wide screen.
        {3, 1920, 900, {2, 2}},
        {8, 1920, 900, {2, 4}},
        {8, 1280, 640, {3, 3}},
        {8, 900, 1500, {4, 2}},
        {16, 1920, 900, {4, 4}},
        {64, 1920, 900, {7, 10}},
        {64, 1280, 640, {8, 8}},
        {64, 900, 1500, {13, 5}},
        // Out of range: at least one tile, at most 64.
        {0, 1920, 900, {1, 1}},
        {-5, 1920, 900, {1, 1}},
        {100, 1280, 640, {8, 8}},
        // A window not laid out yet counts as square.
        {4, 0, 0, {2, 2}},
        {8, 0, 0, {4, 2}},
    };
    for (const ShapeCase& c : cases)
        EXPECT_EQ(ChooseGridShape(c.count, c.width, c.height), c.shape)
            << c.count << " slots in " << c.width << "x" << c.height;
}

// Whatever the count and the area: every tile has a cell, and no row or column stays empty.
TEST(StationGridShape, HoldsEverySlotWithoutAnEmptyRowOrColumn) {
    const int32_t areas[][2] = {{1920, 1080}, {1080, 1920}, {800, 200}, {200, 800},
                                {1, 1},       {3840, 2160}, {640, 480}, {100000, 1}};
    for (const auto& area : areas) {
        for (int32_t count = 1; count <= kMaxStationSlots; ++count) {
            const GridShape g = ChooseGridShape(count, area[0], area[1]);
            ASSERT_GE(g.rows * g.columns, count) << count << " in " << area[0] << "x" << area[1];
            ASSERT_LT((g.rows - 1) * g.columns, count)
                << count << " in " << area[0] << "x" << area[1];
            // Filled row by row, a column is empty only when there are more than tiles.
            ASSERT_LE(g.columns, count) << count << " in " << area[0] << "x" << area[1];
        }
    }
}

TileContent Failed() {
    TileContent c;
    c.state = SlotState::Failed;
    c.lines = {{TileLineRole::Name, "A3"},
               {TileLineRole::State, "Failed"},
               {TileLineRole::Status, "Status 44"},
               {TileLineRole::Advice, "Put the logger aside for repair"},
               {TileLineRole::Result, "Aborted because programming error!"},
               {TileLineRole::Place, "/dev/ttyUSB2 (usb-0:1.3:1.0)"}};
    c.toolTip = "A3\nFailed\nStatus 44\nPut the logger aside for repair\nAborted because "
                "programming error!\n/dev/ttyUSB2 (usb-0:1.3:1.0)";
    c.spoken = "A3: Failed, Status 44: Aborted because programming error!. Put the logger aside "
               "for repair";
    return c;
}

TEST(StationTile, ShowsEveryLineAndSaysThemToAScreenReader) {
    StationTile tile;
    tile.resize(400, 250);
    TileContent working;
    working.state = SlotState::Updating;
    working.lines = {{TileLineRole::Name, "A1"},
                     {TileLineRole::State, "Updating"},
                     {TileLineRole::Progress, "Programming"},
                     {TileLineRole::Place, "/dev/ttyUSB0"}};
    working.percent = 42;
    working.spoken = "A1: Updating, 42 percent, Programming";
    working.toolTip = "A1\nUpdating\nProgramming\n/dev/ttyUSB0";
    tile.Show(working);
    EXPECT_EQ(tile.NameLabel()->text(), "A1");
    EXPECT_EQ(tile.StateLabel()->text(), "Updating");
    EXPECT_EQ(tile.StepLabel()->text(), "Programming");
    EXPECT_FALSE(tile.Bar()->isHidden());
    EXPECT_EQ(tile.Bar()->value(), 42);
    EXPECT_TRUE(tile.TextLabel()->isHidden());
    EXPECT_TRUE(tile.StatusLabel()->isHidden());
    EXPECT_EQ(tile.accessibleName(), "A1, Updating");
    EXPECT_EQ(tile.accessibleDescription().toStdString(), working.spoken);
    // The bar sits below the state and above the step.
    EXPECT_GT(tile.Bar()->y(), tile.StateLabel()->y());
    EXPECT_LT(tile.Bar()->y(), tile.StepLabel()->y());

    // The bar goes with the run; the status, the final text and the advice come, in the order
    // the model gives them.
    tile.Show(Failed());
    EXPECT_TRUE(tile.Bar()->isHidden());
    EXPECT_TRUE(tile.StepLabel()->isHidden());
    EXPECT_EQ(tile.StatusLabel()->text(), "Status 44");
    // Broken into lines between words as the tile's width allows.
    EXPECT_EQ(tile.TextLabel()->text().simplified(), "Aborted because programming error!");
    EXPECT_EQ(tile.AdviceLabel()->text().simplified(), "Put the logger aside for repair");
    EXPECT_LT(tile.AdviceLabel()->y(), tile.TextLabel()->y());
    EXPECT_EQ(tile.accessibleName(), "A3, Failed");
    EXPECT_EQ(tile.accessibleDescription().toStdString(), Failed().spoken);
    EXPECT_EQ(tile.toolTip().toStdString(), Failed().toolTip);
}

// Outside text is shown as it is, never as markup.
TEST(StationTile, ShowsMarkupAsPlainText) {
    StationTile tile;
    tile.resize(400, 250);
    TileContent c = Failed();
    c.lines[0].text = "<b>A3</b>";
    tile.Show(c);
    for (QLabel* label : tile.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    EXPECT_EQ(tile.NameLabel()->text(), "<b>A3</b>");
}

// A small tile keeps the state word and the status and lets the lines at the end of the list
// go: first the place, then the final text; never a line cut in the middle of a word.
TEST(StationTile, ASmallTileDropsTheLastLinesFirst) {
    QWidget window;
    window.resize(1000, 600);
    StationTile tile(&window);
    tile.Show(Failed());
    window.show();
    tile.setGeometry(0, 0, 130, 80);
    EXPECT_FALSE(tile.StateLabel()->isHidden());
    EXPECT_FALSE(tile.StatusLabel()->isHidden());
    EXPECT_EQ(tile.StatusLabel()->text(), "Status 44");
    EXPECT_TRUE(tile.PlaceLabel()->isHidden());
    tile.setGeometry(0, 0, 400, 250);
    EXPECT_FALSE(tile.PlaceLabel()->isHidden());
}

// The colour of a state is what the tile is painted with, and the words stay readable on it.
TEST(StationTile, PaintsItsStatesColourWithReadableText) {
    StationTile tile;
    tile.resize(300, 200);
    for (SlotState tone : {SlotState::Empty, SlotState::Present, SlotState::Updating,
                           SlotState::WaitingForRetry, SlotState::Passed, SlotState::Failed}) {
        TileContent c = Failed();
        c.state = tone;
        tile.Show(c);
        const QImage image = tile.grab().toImage();
        // A corner inside the frame: the tile's own colour.
        EXPECT_EQ(QColor(image.pixel(3, image.height() - 4)), StationTile::Background(tone))
            << static_cast<int>(tone);
        EXPECT_EQ(tile.StateLabel()->palette().color(QPalette::WindowText),
                  StationTile::Foreground(tone));
        // Contrast of at least 4.5 : 1, as readable-text guidance asks.
        auto luminance = [](QColor c) {
            auto channel = [](double v) {
                v /= 255.0;
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) +
                   0.0722 * channel(c.blue());
        };
        const double a = luminance(StationTile::Background(tone));
        const double b = luminance(StationTile::Foreground(tone));
        EXPECT_GE((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05), 4.5) << static_cast<int>(tone);
    }
    // Passed and failed never share a colour.
    EXPECT_NE(StationTile::Background(SlotState::Passed),
              StationTile::Background(SlotState::Failed));
}

TEST(StationTile, TextGrowsWithTheTile) {
    // In a window, as in the grid: a window of its own would keep the layout's minimum size.
    QWidget window;
    window.resize(1000, 600);
    StationTile tile(&window);
    tile.Show(Failed());
    window.show();
    tile.setGeometry(0, 0, 240, 130);
    const int small = tile.StateLabel()->font().pixelSize();
    tile.setGeometry(0, 0, 960, 520);
    const int large = tile.StateLabel()->font().pixelSize();
    EXPECT_GE(small, 12);
    EXPECT_GE(large, 3 * small);
}

TEST(StationGrid, ArrowKeysMoveBetweenTilesAsTheyStand) {
    QWidget window;
    StationGrid grid(&window);
    grid.resize(1280, 640);
    grid.SetCount(8); // 3 x 3
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(grid.Shape(), (GridShape{3, 3}));
    window.activateWindow();
    grid.Tile(0)->setFocus();
    struct Step {
        Qt::Key key;
        int focused; // index of the tile that has the focus after it
    };
    const Step steps[] = {
        {Qt::Key_Right, 1}, {Qt::Key_Down, 4},
        {Qt::Key_Down, 7},  {Qt::Key_Down, 7}, // the bottom row: the focus stays
        {Qt::Key_Right, 7},                    // the last tile: stays
        {Qt::Key_Left, 6},  {Qt::Key_Left, 5}, // on through the row above
        {Qt::Key_Up, 2},    {Qt::Key_Up, 2},
    };
    for (const Step& s : steps) {
        QTest::keyClick(QApplication::focusWidget(), s.key);
        EXPECT_EQ(QApplication::focusWidget(), grid.Tile(s.focused)) << "key " << s.key;
    }
    // Tab goes on in reading order.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), grid.Tile(3));
}

TEST(StationGrid, KeepsItsTilesInsideTheAreaAsTheCountChanges) {
    StationGrid grid;
    grid.resize(1000, 700);
    for (int count : {1, 5, 64, 2}) {
        grid.SetCount(count);
        ASSERT_EQ(grid.Count(), count);
        const QRect area = grid.rect();
        for (int i = 0; i < count; ++i) {
            const QRect r = grid.Tile(i)->geometry();
            EXPECT_TRUE(area.contains(r)) << count << " tiles, tile " << i;
            for (int j = 0; j < i; ++j)
                EXPECT_FALSE(r.intersects(grid.Tile(j)->geometry())) << i << " and " << j;
        }
    }
}

} // namespace
} // namespace klx::test
