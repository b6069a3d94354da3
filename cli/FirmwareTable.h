#pragma once
// The firmware overview as a text table: columns Firmware, Version, Platform, Print, Date, BL;
// the loaded file first when slot 0 is selected, then the built-in images from the highest slot
// down to slot 1.

#include <string>

namespace klx::cli {

std::string FirmwareOverviewTable();

} // namespace klx::cli
