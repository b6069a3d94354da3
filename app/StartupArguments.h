#pragma once
// The command line of klx56-update. Besides the "key:value" options read by the window
// ("mf:+", "f:+", ...), "--port PORT" (or "--port=PORT") names the port to offer first and
// select, for instance a simulated logger's pseudo-terminal. It is read before the application
// object is made, so that --help and mistakes are answered without a display.

#include <optional>
#include <string>
#include <vector>

namespace klx {

struct StartupArguments {
    std::vector<std::string> args; // argument 0 and the window's options, without --port
    std::string port;
    bool help = false;
};

// nullopt when --port has no value.
std::optional<StartupArguments> ParseStartupArguments(const std::vector<std::string>& argv);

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
