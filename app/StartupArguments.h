#pragma once
// The command line of klx56-update. Besides the "key:value" options read by the window
// ("mf:+", "f:+", ...), "--port PORT" (or "--port=PORT") names the port to offer first and
// select, for instance a simulated logger's pseudo-terminal. It is read before the application
// object is made, so that --help and mistakes are answered without a display.

#include "app/SlotOption.h"

#include <optional>
#include <string>
#include <vector>

namespace klx {

// The station view's options, as klx56-cli station takes them.
struct StationArguments {
    // --station: the window opens as a station view.
    bool open = false;
    std::vector<StationSlot> slotList; // --slot NAME=PORT, at most kMaxStationSlots
    std::string log;                   // --log FILE; empty: the default run log
    std::string file;                  // --file FILE; empty: the built-in images
    bool requireSigned = false;        // --require-signed
    std::string name;                  // --station NAME (or --station=NAME)
    std::string operatorName;          // --operator NAME
    bool format = false;               // --format
    bool yes = false;                  // --yes: start at once, without the format question
};

struct StartupArguments {
    // Argument 0 and the window's options, without --port and the station's options.
    std::vector<std::string> args;
    std::string port;
    bool help = false;
    StationArguments station;
};

// nullopt when --port has no value.
std::optional<StartupArguments> ParseStartupArguments(const std::vector<std::string>& argv);
// The same with the reason of a refusal: an option without its value, a --slot that is not
// NAME=PORT, more than kMaxStationSlots slots, two slots of one name or port, a station option
// without --station.
std::optional<StartupArguments> ParseStartupArguments(const std::vector<std::string>& argv,
                                                      std::string& why);

// An argument that looks like a mistyped word of the command line, and the word it resembles.
struct ArgumentSlip {
    std::string argument;
    std::string meant;
};

// Other arguments are ignored, as they always were, but one that is a slip of a known word is
// refused: someone who typed "mf+" believes the memory will be formatted. Letters compare
// without case. A slip is
//   - a window option key (mf:, f:, cc:, cf:, cp:) with a value other than + or -;
//   - one typing slip (a character left out, added or changed, or two neighbours swapped) away
//     from a window option with its value ("mf+", "mf;+", "fm:+") or from a key alone ("mf");
//   - an argument starting with '-' whose name (the dashes and any "=value" taken off) begins
//     one of port, help, version or is one typing slip away from one of them ("-p", "-port",
//     "--hlep"), when it is not written exactly as the command line takes it.
// The value after one of Qt's own options that takes a value ("-style fusion") is not looked at.
std::optional<ArgumentSlip> FindArgumentSlip(const std::vector<std::string>& argv);

extern const char* const kStartupUsage;

} // namespace klx
