#pragma once
// One slot of the station window: an owner-drawn child window that shows the model's lines for
// the slot (its name, its state in words, a failure's status, the step or countdown, what to do,
// the final text) in its state's colours, with the bar while it runs. Each tile is a window of
// its own with a tab stop, so that Tab reaches it and a screen reader reads its window text (the
// model's spoken text); its tool tip holds every line.

#include "app/StationModel.h"
#include "app/StationTexts.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace klx::win32 {

// A line of the tile as the model words it, in the tile's characters.
struct TileText {
    TileLineRole role = TileLineRole::Name;
    std::wstring text;
    bool operator==(const TileText&) const = default;
};

struct TileContent {
    // The model's lines, most important first (SlotTileLines).
    std::vector<TileText> lines;
    // The colour family; never shown alone: every tile also says its state in words.
    SlotState state = SlotState::Empty;
    // While it runs, the percentage for the bar (negative: no bar).
    int percent = -1;
    // What a screen reader reads (the window text) and what the tool tip shows.
    std::wstring spoken;
    std::wstring toolTip;

    bool operator==(const TileContent&) const = default;
};

// The tile of a slot as the model words it; outside text through the terminal-text rule.
TileContent TileContentOf(const SlotTile& tile);

// One text of a tile as it is drawn: whole, in its font, in box (inside the tile's client area).
struct TilePiece {
    TileLineRole role = TileLineRole::Name;
    std::wstring text;
    HFONT font = nullptr;
    RECT box{};
    // More than one line: word-wrapped within box, never within a word.
    bool wrapped = false;
    // The bar with its percentage (text) under the state word and the status.
    bool bar = false;
};

// What a tile shows: the model's lines that fit whole, in its order. The name, the state word
// and a failure's status always stand (the state word's font shrinks to the tile's width), the
// bar under them; the other lines follow while they fit whole, each on as many lines as it needs
// and never broken within a word; from the first that does not fit on, the rest is left out, for
// the tile's tool tip and window text hold everything.
struct TileLayout {
    std::vector<TilePiece> pieces;
    bool complete = true; // nothing was left out
};

// The tile's layout for what it shows now at its size, as its paint makes it (the fonts stay
// the tile's own until its content or size changes).
TileLayout MeasureTile(HWND tile);

// The window class; registered once per program.
void RegisterStationTileClass(HINSTANCE instance);
extern const wchar_t* const kStationTileClass;

// The tile's whole text, every line, for its tool tip.
std::wstring TileToolTip(HWND tile);
// Redraws the tile only when what it shows changed; true when it did.
bool SetTileContent(HWND tile, const TileContent& content);
// The height of the tile's ordinary lines; the tile makes its fonts from it.
void SetTileFontHeight(HWND tile, int pixels);

// What the tile was told last came from a notification posted at postedAt (a monotonic stamp,
// not 0): once it has been drawn, the tile sends kTileDrawnMessage to its parent with the oldest
// stamp not yet drawn as lParam. How the window measures the way from a run to the screen.
inline constexpr UINT kTileDrawnMessage = WM_APP + 20;
// An arrow key on a tile: sent to the parent with the key (VK_LEFT, ...) as wParam, so that the
// focus moves as the tiles stand on the screen, not in their order.
inline constexpr UINT kTileArrowMessage = WM_APP + 21;
void StampTile(HWND tile, int64_t postedAt);

} // namespace klx::win32
