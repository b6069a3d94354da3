/*
 * Gives GoogleTest a field-by-field printer for FirmwareHeader, so failed header comparisons show
 * every value.
 */
#pragma once
// Readable test failures for headers.

#include "firmware/FirmwareFile.h"

#include <ostream>

namespace klx {

// Must stay in namespace klx, beside FirmwareHeader, for argument-dependent lookup to find it.
inline void PrintTo(const FirmwareHeader& h, std::ostream* out) {
    *out << "{class " << h.loggerClass << ", ver " << h.versionHigh << "." << h.versionLow
         << ", platform " << h.platform << ", print " << h.print << ", date \"" << h.date
         << "\", bl " << h.bootloader << "." << h.bootloaderVersion << "}";
}

} // namespace klx
