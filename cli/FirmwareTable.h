#pragma once
// The firmware overview as a text table: columns Firmware, Version, Platform, Print, Date, BL
// (with fingerprints also SHA-256 and Signature); the loaded file (slot 0) first when asked
// for, then the built-in images from the highest slot down to slot 1.

#include "firmware/Catalogue.h"

#include <string>

namespace klx::cli {

std::string FirmwareOverviewTable(const Catalogue& catalogue, bool loadedFileFirst,
                                  bool fingerprints = false);

} // namespace klx::cli
