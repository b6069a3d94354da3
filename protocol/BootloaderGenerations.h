#pragma once
// The three bootloader generations a KLX56 may carry, one row each. Everything that differs
// between them is read from this table, by the updater, the firmware-file readers and the
// simulated logger alike, so that adding or correcting a generation is one row.

#include "protocol/Commands.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace klx {

// Class words the bootloader answers the identity frame with.
inline constexpr uint16_t kClassBl = 0xC800;
inline constexpr uint16_t kClassBl2 = 0xC801;
inline constexpr uint16_t kClassBl3 = 0xC802;
// The only boards the first generation was fitted to.
inline constexpr uint16_t kClassKlx51 = 26113;

// What a bootloader can be asked before programming.
enum class BoardQueries {
    // Nothing: every board of the generation is the fixed board of its row.
    None,
    // The platform query, then the class read at the platform's first region.
    PlatformAndClassRead,
};

// What a generation that cannot be asked stands for.
struct FixedBoard {
    uint16_t platform;
    uint16_t print;
    uint16_t info;
    uint16_t updateClass;
};

struct BootloaderGeneration {
    uint16_t classWord;
    std::string_view name;
    BoardQueries queries;
    // Meaningful only with BoardQueries::None.
    FixedBoard fixedBoard;
    // Bytes per step of a record address, for the class read and the data records alike: the
    // third generation counts its flash in 64-byte blocks.
    int32_t addressUnit;
    uint8_t startRequest;
    uint8_t endRequest;
    // The firmware file's "bootloader" value of the images whose records it takes.
    uint16_t imageBootloader;
};

inline constexpr std::array<BootloaderGeneration, 3> kBootloaderGenerations = {{
    {kClassBl, "BL", BoardQueries::None, {0, 0, 0, kClassKlx51}, 1, kReqStartBl, kReqEndBl, 2},
    {kClassBl2, "BL2", BoardQueries::PlatformAndClassRead, {}, 1, kReqStart, kReqEnd, 2},
    {kClassBl3, "BL3", BoardQueries::PlatformAndClassRead, {}, 64, kReqStart, kReqEnd, 3},
}};

// The row of a bootloader class word; nullptr for any other word (an application's class).
constexpr const BootloaderGeneration* FindBootloaderGeneration(uint16_t classWord) {
    for (const BootloaderGeneration& generation : kBootloaderGenerations)
        if (generation.classWord == classWord)
            return &generation;
    return nullptr;
}

// The row named "BL", "BL2" or "BL3"; nullptr for any other name.
constexpr const BootloaderGeneration* FindBootloaderGeneration(std::string_view name) {
    for (const BootloaderGeneration& generation : kBootloaderGenerations)
        if (generation.name == name)
            return &generation;
    return nullptr;
}

constexpr bool IsBootloaderClass(uint16_t classWord) {
    return FindBootloaderGeneration(classWord) != nullptr;
}

// True for a firmware file's "bootloader" value that some generation takes.
constexpr bool IsImageBootloader(uint16_t value) {
    for (const BootloaderGeneration& generation : kBootloaderGenerations)
        if (generation.imageBootloader == value)
            return true;
    return false;
}

} // namespace klx
