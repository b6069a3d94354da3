#pragma once
// Command line of the simulated logger.

#include "sim/SimConfig.h"

#include <string>
#include <vector>

namespace klx::sim {

struct SimOptions {
    bool ok = false;
    bool help = false;
    bool version = false;
    std::string error; // why the command line was refused
    SimConfig config;  // the first logger's
    // One per logger (--count N, default 1); loggers[0] is config.
    std::vector<SimConfig> loggers;
};

inline constexpr int32_t kMaxLoggers = 64;

// A preset is applied before every other option, whatever their order. Options after
// "--logger K" apply to logger K only (until the next --logger), the others to every logger;
// for each logger its own values win over those for all.
SimOptions ParseSimOptions(int argc, const char* const* argv);
std::string SimHelpText();

// Decimal or 0x hexadecimal, the whole text; false when it is not a number within [lo, hi].
bool ParseNumber(const std::string& text, int64_t lo, int64_t hi, int64_t& value);

} // namespace klx::sim
