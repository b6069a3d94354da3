#pragma once
// The guard pair the logger firmware requires in its guarded commands (bootloader entry, erase
// block, closing frame). Shared by the updater and the simulated logger.

#include <cstdint>

namespace klx {

inline constexpr uint8_t GuardByteA = 0x5A;
inline constexpr uint8_t GuardByteB = 0xC3;

} // namespace klx
