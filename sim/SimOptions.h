#pragma once
// Command line of the simulated logger.

#include "sim/SimConfig.h"

#include <string>

namespace klx::sim {

struct TSimOptions {
    bool Ok = false;
    bool Help = false;
    bool Version = false;
    std::string Error; // why the command line was refused
    TSimConfig Config;
};

// A preset is applied before every other option, whatever their order.
TSimOptions ParseSimOptions(int argc, const char* const* argv);
std::string SimHelpText();

// Decimal or 0x hexadecimal, the whole text; false when it is not a number within [lo, hi].
bool ParseNumber(const std::string& text, int64_t lo, int64_t hi, int64_t& value);

} // namespace klx::sim
