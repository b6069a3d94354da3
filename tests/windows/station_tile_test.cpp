// The station window's tiles: the grid for 1 to 64 slots, and what a screen reader reads of a
// tile (its window text, made under Wine with the real window class).

#include "ui/win32/StationGrid.h"
#include "ui/win32/StationTile.h"
#include "ui/win32/WindowBasics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace klx::win32 {
namespace {

bool Overlap(const PixelRect& a, const PixelRect& b) {
    return a.left < b.Right() && b.left < a.Right() && a.top < b.Bottom() && b.top < a.Bottom();
}

TEST(StationGrid, ChoosesTheGridWithTheLargestText) {
    struct Case {
        int count;
        PixelRect area;
        int columns;
        int rows;
    };
    const PixelRect fullHd{0, 0, 1920, 960};
    const Case cases[] = {
        {1, fullHd, 1, 1},
        {2, fullHd, 2, 1},
        {4, fullHd, 2, 2},
        {8, fullHd, 4, 2},
        {12, fullHd, 4, 3},
        {16, fullHd, 4, 4},
        {32, fullHd, 7, 5},
        {64, fullHd, 10, 7},
        // A tall area stacks the tiles.
        {4, {0, 0, 600, 1600}, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const StationGridLayout grid = LayOutStationGrid(c.count, c.area, 8);
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_EQ(grid.rows, c.rows);
    }
}

TEST(StationGrid, EverySlotHasATileInsideTheAreaAndNoneOverlap) {
    for (const PixelRect area :
         {PixelRect{0, 0, 1920, 960}, PixelRect{10, 70, 1280, 650}, PixelRect{0, 0, 800, 1200}}) {
        for (int count = 1; count <= kMaxStationSlots; ++count) {
            SCOPED_TRACE(std::to_string(area.width) + "x" + std::to_string(area.height) + " " +
                         std::to_string(count));
            const StationGridLayout grid = LayOutStationGrid(count, area, 6);
            ASSERT_EQ(grid.tiles.size(), static_cast<size_t>(count));
            // No row or column stays empty.
            EXPECT_GE(grid.columns * grid.rows, count);
            EXPECT_LT((grid.rows - 1) * grid.columns, count);
            for (size_t i = 0; i < grid.tiles.size(); ++i) {
                const PixelRect& tile = grid.tiles[i];
                EXPECT_GE(tile.left, area.left);
                EXPECT_GE(tile.top, area.top);
                EXPECT_LE(tile.Right(), area.Right());
                EXPECT_LE(tile.Bottom(), area.Bottom());
                EXPECT_EQ(tile.width, grid.tiles[0].width);
                EXPECT_EQ(tile.height, grid.tiles[0].height);
                if (i > 0) {
                    EXPECT_FALSE(Overlap(tile, grid.tiles[i - 1]));
                }
            }
            // Row by row from the top left.
            if (count > 1 && grid.columns > 1) {
                EXPECT_GT(grid.tiles[1].left, grid.tiles[0].left);
            }
        }
    }
}

TEST(StationGrid, TextStaysReadableFromADistance) {
    // A full-HD screen: 8 slots with lines of at least 32 pixels (the state word twice that),
    // 64 slots still with at least 12.
    const PixelRect area{0, 0, 1920, 960};
    EXPECT_GE(LayOutStationGrid(8, area, 8).fontHeight, 32);
    EXPECT_GE(LayOutStationGrid(64, area, 8).fontHeight, 12);
    // Fewer slots never give smaller text.
    for (int count = 2; count <= kMaxStationSlots; ++count) {
        EXPECT_LE(LayOutStationGrid(count, area, 8).fontHeight,
                  LayOutStationGrid(count - 1, area, 8).fontHeight)
            << count;
    }
}

TEST(StationGrid, OutOfRangeCountsAndTinyAreasStillGiveTiles) {
    EXPECT_EQ(LayOutStationGrid(0, {0, 0, 100, 100}, 4).tiles.size(), 1u);
    EXPECT_EQ(LayOutStationGrid(500, {0, 0, 100, 100}, 4).tiles.size(),
              static_cast<size_t>(kMaxStationSlots));
    const StationGridLayout tiny = LayOutStationGrid(64, {0, 0, 10, 10}, 4);
    for (const PixelRect& tile : tiny.tiles) {
        EXPECT_GE(tile.width, 1);
        EXPECT_GE(tile.height, 1);
    }
    EXPECT_GE(tiny.fontHeight, 1);
}

TEST(StationGrid, ArrowsMoveAsTheTilesStandOnTheScreen) {
    // Seven tiles, three columns:  0 1 2 / 3 4 5 / 6
    struct Case {
        int from;
        GridStep step;
        int to;
    };
    const Case cases[] = {
        {0, GridStep::Right, 1}, {2, GridStep::Right, 2}, {3, GridStep::Left, 3},
        {4, GridStep::Left, 3},  {4, GridStep::Up, 1},    {1, GridStep::Up, 1},
        {1, GridStep::Down, 4},  {3, GridStep::Down, 6},  {5, GridStep::Down, 6},
        {6, GridStep::Down, 6},  {6, GridStep::Right, 6}, {6, GridStep::Up, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NeighbourTile(c.from, 7, 3, c.step), c.to) << c.from;
    EXPECT_EQ(NeighbourTile(0, 1, 1, GridStep::Down), 0);
}

// A slot in a state, as the model hands it to the view.
SlotTile Slot(SlotState state, int32_t status = 0) {
    SlotTile tile;
    tile.name = "COM12 (USB 1-4.3)";
    tile.port = "COM12";
    tile.state = state;
    tile.word = SlotStateWord(state);
    switch (state) {
    case SlotState::Updating:
        tile.step = "Programming the logger";
        tile.percent = 47;
        tile.tryNumber = 2;
        break;
    case SlotState::WaitingForRetry:
        tile.tryNumber = 2;
        tile.retryInSeconds = 4;
        tile.exitStatus = 30;
        tile.finalText = "30 The logger gave no valid answer";
        break;
    case SlotState::Passed:
        tile.finalText = "0 Update KLX56 V2.00 succesfully completed.";
        tile.advice = "Unplug the logger.";
        tile.clearsWhenGone = true;
        break;
    case SlotState::Failed:
        tile.exitStatus = status;
        tile.finalText = std::to_string(status) + " Communication error";
        tile.remark = "the logger was pulled during the update";
        tile.advice = "Plug the logger in again to update it once more.";
        tile.pulled = true;
        break;
    case SlotState::Empty:
    case SlotState::Present:
        break;
    }
    return tile;
}

TEST(StationTile, TheWindowTextIsTheModelsSpokenTextAndFollowsTheTile) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterStationTileClass(instance);
    // A message-only parent: the test needs no display.
    HWND tile = CreateWindowExW(0, kStationTileClass, L"", WS_CHILD, 0, 0, 300, 150, HWND_MESSAGE,
                                nullptr, instance, nullptr);
    ASSERT_NE(tile, nullptr);
    for (const SlotState state :
         {SlotState::WaitingForRetry, SlotState::Updating, SlotState::Failed}) {
        const SlotTile slot = Slot(state, 11);
        EXPECT_TRUE(SetTileContent(tile, TileContentOf(slot)));
        EXPECT_FALSE(SetTileContent(tile, TileContentOf(slot))); // unchanged: not drawn again
        EXPECT_EQ(Utf8(WindowText(tile)), SlotTileSpokenText(slot));
        EXPECT_EQ(Utf8(TileToolTip(tile)), [&] {
            std::string tip = SlotTileToolTip(slot);
            for (size_t at = tip.find('\n'); at != std::string::npos; at = tip.find('\n', at + 2))
                tip.insert(at, 1, '\r');
            return tip;
        }());
    }
    DestroyWindow(tile);
}

// The width text takes on one line in font, as the system measures it.
int TextWidth(const std::wstring& text, HFONT font) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    DeleteDC(dc);
    return size.cx;
}

// The widest line of text wrapped at width in font, line by line as DrawText breaks it.
int WrappedWidth(const std::wstring& text, HFONT font, int width) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    RECT need{0, 0, width, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteDC(dc);
    return need.right - need.left;
}

// Every state a tile can be in, with long texts, as the model words them.
std::vector<SlotTile> EveryState() {
    std::vector<SlotTile> tiles;
    for (const SlotState state : {SlotState::Empty, SlotState::Present, SlotState::Updating,
                                  SlotState::WaitingForRetry, SlotState::Passed, SlotState::Failed})
        tiles.push_back(Slot(state, 11));
    return tiles;
}

// On the smallest screen a station is used on, with 64 slots (the header takes its four lines of
// the work area), and on a full-HD screen with 8: the state word and a failure's status are
// whole on every tile, by the system's own measure against the tile's rectangle; every other
// text is whole or left out (and then in the tool tip); with 8 slots only a long final text may
// be left to the tool tip.
TEST(StationTile, EveryStateWordAndStatusStandWholeOnTheTile) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterStationTileClass(instance);
    struct Screen {
        const char* name;
        PixelRect area;
        int slots;
        bool roomy;
    };
    const Screen screens[] = {
        {"1366x768, 64 slots", {0, 120, 1366, 768 - 40 - 120}, 64, false},
        {"1600x900, 64 slots", {0, 120, 1600, 900 - 40 - 120}, 64, false},
        {"1920x1080, 8 slots", {0, 120, 1920, 1080 - 40 - 120}, 8, true},
    };
    for (const Screen& screen : screens) {
        const StationGridLayout grid = LayOutStationGrid(screen.slots, screen.area, 8);
        const PixelRect place = grid.tiles.back();
        HWND tile = CreateWindowExW(0, kStationTileClass, L"", WS_CHILD, 0, 0, place.width,
                                    place.height, HWND_MESSAGE, nullptr, instance, nullptr);
        ASSERT_NE(tile, nullptr);
        SetTileFontHeight(tile, grid.fontHeight);
        RECT client;
        GetClientRect(tile, &client);
        for (const SlotTile& slot : EveryState()) {
            const TileContent content = TileContentOf(slot);
            const std::wstring word = Wide(slot.word);
            const std::wstring status = Wide(SlotTileStatusText(slot));
            SCOPED_TRACE(std::string(screen.name) + ", " + slot.word);
            SetTileContent(tile, content);
            const TileLayout layout = MeasureTile(tile);
            bool stateShown = false;
            bool statusShown = false;
            for (const TilePiece& piece : layout.pieces) {
                EXPECT_GE(piece.box.left, client.left);
                EXPECT_GE(piece.box.top, client.top);
                EXPECT_LE(piece.box.right, client.right);
                EXPECT_LE(piece.box.bottom, client.bottom) << Utf8(piece.text);
                const int width = piece.box.right - piece.box.left;
                if (piece.bar)
                    continue;
                if (piece.wrapped)
                    EXPECT_LE(WrappedWidth(piece.text, piece.font, width), width);
                else
                    EXPECT_LE(TextWidth(piece.text, piece.font), width) << Utf8(piece.text);
                stateShown |= piece.role == TileLineRole::State && piece.text == word;
                statusShown |= piece.role == TileLineRole::Status && piece.text == status;
            }
            EXPECT_TRUE(stateShown);
            EXPECT_EQ(statusShown, !status.empty());
            if (screen.roomy) {
                // Room for the model's lines up to what the operator acts on.
                bool adviceShown = true;
                bool progressShown = true;
                for (const TileText& line : content.lines) {
                    const auto shownAs = [&](TileLineRole role) {
                        for (const TilePiece& piece : layout.pieces)
                            if (!piece.bar && piece.role == role)
                                return true;
                        return false;
                    };
                    if (line.role == TileLineRole::Advice)
                        adviceShown = shownAs(TileLineRole::Advice);
                    if (line.role == TileLineRole::Progress)
                        progressShown = shownAs(TileLineRole::Progress);
                }
                EXPECT_TRUE(adviceShown && progressShown);
            }
            // What a small tile leaves out is in its tool tip.
            for (const TileText& line : content.lines)
                EXPECT_NE(content.toolTip.find(line.text), std::wstring::npos);
        }
        DestroyWindow(tile);
    }
}

} // namespace
} // namespace klx::win32
