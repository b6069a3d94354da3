#pragma once
// Command line of the simulated logger.

#include "sim/SimConfig.h"

#include <string>

namespace klx::sim {

struct SimOptions {
    bool ok = false;
    bool help = false;
    bool version = false;
    std::string error; // why the command line was refused
    SimConfig config;
};

// A preset is applied before every other option, whatever their order.
SimOptions ParseSimOptions(int argc, const char* const* argv);
std::string SimHelpText();

// Decimal or 0x hexadecimal, the whole text; false when it is not a number within [lo, hi].
bool ParseNumber(const std::string& text, int64_t lo, int64_t hi, int64_t& value);

} // namespace klx::sim
