#pragma once
// The six images compiled into the program. The table is constant data generated at build time
// from the firmware files in firmware/images; nothing of it is parsed or copied at start-up.

#include "firmware/FirmwareFile.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace klx {

struct BuiltInImage {
    uint16_t loggerClass;
    uint16_t versionHigh;
    uint16_t versionLow;
    uint16_t platform;
    uint16_t print;
    std::string_view date;
    uint16_t bootloader;
    uint16_t bootloaderVersion;
    // Record lines in programming order, the end-of-file record last.
    std::span<const std::string_view> lines;

    FirmwareHeader Header() const {
        return FirmwareHeader{loggerClass, versionHigh,       versionLow, platform,
                              print,       std::string(date), bootloader, bootloaderVersion};
    }
};

// Slots 1 to 6 in this order.
std::span<const BuiltInImage> BuiltInImages();

} // namespace klx
