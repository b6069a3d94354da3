/*
 * Defines the process-wide run settings with their start-up values; ResetOptions stores these same
 * values again, so the two lists must stay equal.
 */
#include "bootloader/Options.h"

namespace klx {

std::atomic<int32_t> UserLevel{0};
std::atomic<bool> OptFormat{false};
std::atomic<bool> OptCheckClass{true};
std::atomic<bool> OptCheckFirmware{true};
std::atomic<bool> OptCheckPlatform{true};
std::atomic<bool> ReadInfoOnly{false};

void ResetOptions() {
    UserLevel = 0;
    OptFormat = false;
    OptCheckClass = true;
    OptCheckFirmware = true;
    OptCheckPlatform = true;
    ReadInfoOnly = false;
}

} // namespace klx
