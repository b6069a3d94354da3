#pragma once
// Versions as every front end, report and table writes them: major, a dot, then the minor.

#include <cstdint>
#include <string>

namespace klx {

// "1.8", or "1.08" with two minor digits (a firmware image's own version is written so).
std::string VersionText(int32_t major, int32_t minor, int32_t minorDigits = 1);

// A version word as the logger reports it, the major in the high byte: 0x0108 -> "1.8".
std::string VersionWordText(uint16_t word);

// An application's version word written as its firmware image writes its version, two minor
// digits: 0x0200 -> "2.00", 0x0145 -> "1.69".
std::string FirmwareVersionWordText(uint16_t word);

} // namespace klx
