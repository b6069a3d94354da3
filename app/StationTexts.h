#pragma once
// Every word a station shows, for every face: the lines of a tile in the order they matter, its
// tool tip and spoken text, the countdown, the tally, the header's status line with the buttons
// it goes with, and the questions. A view lays these out and draws them; it words nothing itself,
// so that the windows and the command line never say two things of one state.

#include "app/MainWindowModel.h"
#include "app/Options.h"
#include "app/StationModel.h"

#include <optional>
#include <string>
#include <vector>

namespace klx {

// What a line of a tile says, for where a view puts it and how it draws it.
enum class TileLineRole {
    Name,     // the slot's label, or its port
    State,    // SlotStateWord: always whole on its tile
    Status,   // "Status 11": a failure's exit status, always whole beside its word
    Pulled,   // a failed tile whose logger was pulled out
    Progress, // the step going on, or the countdown to the next try
    Advice,   // what the operator does next (or what clears the tile)
    Result,   // the final text in the report's words
    Remark,   // the system's reason, where the logger stands
    Place,    // a labelled slot's port and where its socket sits
};

struct TileLine {
    TileLineRole role = TileLineRole::Name;
    std::string text;

    bool operator==(const TileLine&) const = default;
};

// The tile's lines, most important first. A tile too small for all of them drops lines from the
// end (never the first three: name, word and a failure's status) and never ends a line
// mid-word; what it leaves out is in SlotTileToolTip and SlotTileSpokenText. Empty lines are
// not listed. Outside text (names, ports, reasons) comes as it is: a view shows it through
// TerminalText, as plain text.
std::vector<TileLine> SlotTileLines(const SlotTile& tile);

// "Status 11" for a failure (and a try that failed and waits), else empty.
std::string SlotTileStatusText(const SlotTile& tile);

// WaitingForRetry: "Next try 2 of 3 in 4 s"; empty in other states.
std::string SlotTileCountdown(const SlotTile& tile);

// Every line of the tile, one a line, for its tool tip.
std::string SlotTileToolTip(const SlotTile& tile);

// The tile in one sentence, for a screen reader (an accessible name or description).
std::string SlotTileSpokenText(const SlotTile& tile);

// The name of a position without the folder it lives in: what tells the sockets apart.
std::string StationPositionText(const std::string& position);

// The header's image line: "Image: V1.2 … · SHA-256 … · signed by key …".
std::string StationImageText(const StationHeader& header);

// The header's tally line: "Passed 4 · Failed 1 · Retried 0 · 4 per hour · Updating 2" and
// "· Cancelled N" when any were.
std::string StationTallyText(const StationHeader& header);

// "Run log: PATH".
std::string StationLogText(const StationHeader& header);

// The command line's last line: "Station closed: 4 updated, 1 failed, 0 cancelled".
std::string StationClosedText(const StationTally& tally);

// The status line and the buttons, from one look at the header: the line never asks for a
// button that is off, and Start is on whenever pressing it can change anything (it tries the run
// log again).
struct StationControls {
    std::string status;
    // Why no logger is started for the log's sake; empty when the log is written.
    std::string problem;
    bool startEnabled = false;
    bool stopEnabled = false;

    bool operator==(const StationControls&) const = default;
};
StationControls StationControlsOf(const StationHeader& header);

// The question before the first Start, as the Update button asks it: the format warning when
// formatting is on, else the save question for a normal user; nothing for a technician who does
// not format.
std::optional<Question> StationStartQuestion(bool format, UserLevel userLevel);

// The close while updates go on (No is the default).
Question StationCloseQuestion(size_t running);

} // namespace klx
