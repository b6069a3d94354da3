#pragma once
// Names and validity of logger class, platform and print codes. The bootloaders' class words
// are named by their generation (protocol/BootloaderGenerations.h).

#include "protocol/BootloaderGenerations.h"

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

} // namespace klx
