#pragma once
// Names and validity of logger class, platform and print codes.

#include <cstdint>
#include <string>

namespace klx {

inline constexpr uint16_t kCodeUnknown = 0xFFFF; // marker of a code without a name

std::string ClassName(uint16_t code);
std::string PlatformName(uint16_t code);
std::string PrintName(uint16_t code);

uint16_t CheckClass(uint16_t code);
uint16_t CheckPlatform(uint16_t code);
uint16_t CheckPrint(uint16_t code);

inline constexpr uint16_t kClassKlx56 = 26118;
inline constexpr uint16_t kClassKlx51 = 26113;
inline constexpr uint16_t kClassBl = 0xC800;
inline constexpr uint16_t kClassBl2 = 0xC801;
inline constexpr uint16_t kClassBl3 = 0xC802;

} // namespace klx
