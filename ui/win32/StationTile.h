#pragma once
// One slot of the station window: an owner-drawn child window that shows the slot's name or USB
// position, its state in words and in colour, the step and percentage while it runs, the final
// text and what the operator should do. Each tile is a window of its own with a tab stop, so
// that Tab reaches it and a screen reader reads its window text ("slot, state, text").

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace klx::win32 {

// The colour family of a state. Never shown alone: every tile also says its state in words.
enum class TileTone { Empty, Present, Waiting, Working, Passed, Failed };

struct TileContent {
    std::wstring name;
    // The state in words ("EMPTY", "UPDATING", "PASSED", ...).
    std::wstring state;
    TileTone tone = TileTone::Empty;
    // While it runs: the step, and the percentage (negative: no bar).
    std::wstring step;
    int percent = -1;
    // When it has ended: the final text and what the operator should do.
    std::wstring detail;
    std::wstring action;
    // A failure's status number in words ("Status 11"): shown whenever the state word is.
    std::wstring status;

    bool operator==(const TileContent&) const = default;
};

// What a screen reader reads and the tool tip shows: "name, state, status, text", the text being
// the step with its percentage while it runs, else the final text and what to do; empty parts are
// left out.
std::wstring TileAccessibleText(const TileContent& content);

// One text of a tile as it is drawn: whole, in its font, in box (inside the tile's client area).
struct TilePiece {
    enum class Kind { Name, State, Status, Bar, Step, Detail, Action };
    Kind kind = Kind::Name;
    std::wstring text;
    HFONT font = nullptr;
    RECT box{};
    // More than one line: word-wrapped within box, never within a word.
    bool wrapped = false;
};

// What a tile shows: the pieces that fit whole, top to bottom. The state word and a failure's
// status come first and always fit (the state word's font shrinks to the tile's width); then the
// bar, what to do, the name, the step and the final text while they fit, each whole or not at
// all. What is left out is in the tile's tool tip and window text, which hold everything.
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
