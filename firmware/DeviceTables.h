#pragma once
// Names and validity of logger class, platform and print codes.

#include <cstdint>
#include <string>

namespace klx {

inline constexpr uint16_t CODE_UNKNOWN = 0xFFFF; // marker of a code without a name

std::string GetClassName(uint16_t code);
std::string GetPlatformName(uint16_t code);
std::string GetPrintName(uint16_t code);

uint16_t CheckClass(uint16_t code);
uint16_t CheckPlatform(uint16_t code);
uint16_t CheckPrint(uint16_t code);

inline constexpr uint16_t CLASS_KLX56 = 26118;
inline constexpr uint16_t CLASS_KLX51 = 26113;
inline constexpr uint16_t CLASS_BL = 0xC800;
inline constexpr uint16_t CLASS_BL2 = 0xC801;
inline constexpr uint16_t CLASS_BL3 = 0xC802;

} // namespace klx
