#pragma once
// The six images compiled into the program. The table is constant data generated at build time
// from the firmware files in firmware/images; nothing of it is parsed or copied at start-up.

#include "firmware/FirmwareFile.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace klx {

struct TBuiltInImage {
    uint16_t klx_class;
    uint16_t klx_verH;
    uint16_t klx_verL;
    uint16_t klx_platform;
    uint16_t klx_print;
    std::string_view klx_date;
    uint16_t klx_bl;
    uint16_t klx_bl_ver;
    // Record lines in programming order, the end-of-file record last.
    std::span<const std::string_view> Lines;

    TBl3FileHeader Header() const {
        return TBl3FileHeader{klx_class,    klx_verH,  klx_verL,
                              klx_platform, klx_print, std::string(klx_date),
                              klx_bl,       klx_bl_ver};
    }
};

// Slots 1 to 6 in this order.
std::span<const TBuiltInImage> BuiltInImages();

} // namespace klx
