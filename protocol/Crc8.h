#pragma once
// CRC-8 of the command frames: reflected polynomial 0x8C, initial value 0, no final XOR.

#include <array>
#include <cstddef>
#include <cstdint>

namespace klx {

constexpr std::array<uint8_t, 256> MakeCrc8Table() {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint8_t crc = static_cast<uint8_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0x8C)
                            : static_cast<uint8_t>(crc >> 1);
        table[i] = crc;
    }
    return table;
}

inline constexpr std::array<uint8_t, 256> kCrc8Table = MakeCrc8Table();

constexpr uint8_t Crc8(const uint8_t* data, size_t count) {
    uint8_t crc = 0;
    for (size_t i = 0; i < count; ++i)
        crc = kCrc8Table[crc ^ data[i]];
    return crc;
}

} // namespace klx
