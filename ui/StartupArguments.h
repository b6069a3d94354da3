#pragma once
// The command line of klx56-update. Besides the "key:value" options read by the window
// ("mf:+", "f:+", ...), "--port PORT" (or "--port=PORT") names the port to offer first and
// select, for instance a simulated logger's pseudo-terminal.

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

extern const char* const kStartupUsage;

} // namespace klx
