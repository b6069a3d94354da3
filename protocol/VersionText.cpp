/*
 * Formats versions with snprintf, zero-padding the minor to the number of digits asked for.
 */
#include "protocol/VersionText.h"

#include <cstdio>

namespace klx {

std::string VersionText(int32_t major, int32_t minor, int32_t minorDigits) {
    char text[32];
    // %.*d pads with zeros, so minor 8 with two digits gives "1.08".
    std::snprintf(text, sizeof text, "%d.%.*d", major, minorDigits, minor);
    return text;
}

std::string VersionWordText(uint16_t word) {
    return VersionText((word >> 8) & 0xFF, word & 0xFF);
}

std::string FirmwareVersionWordText(uint16_t word) {
    return VersionText((word >> 8) & 0xFF, word & 0xFF, 2);
}

} // namespace klx
