#pragma once
// Readable test failures for headers.

#include "firmware/FirmwareFile.h"

#include <ostream>

namespace klx {

inline void PrintTo(const TBl3FileHeader& h, std::ostream* out) {
    *out << "{class " << h.klx_class << ", ver " << h.klx_verH << "." << h.klx_verL << ", platform "
         << h.klx_platform << ", print " << h.klx_print << ", date \"" << h.klx_date << "\", bl "
         << h.klx_bl << "." << h.klx_bl_ver << "}";
}

} // namespace klx
