#pragma once
// The eight-byte command frame: command with bit 7 set, six parameter bytes, CRC-8 of the seven
// bytes before it. The wake frame is eight zero bytes and carries no CRC.

#include "protocol/Crc8.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace klx {

inline constexpr size_t kFrameSize = 8;
using Frame = std::array<uint8_t, kFrameSize>;

// The command number that stands for the wake frame where a command is expected.
inline constexpr uint8_t kWakeCommand = 255;
inline constexpr Frame kWakeFrame{};

constexpr Frame MakeCommandFrame(uint8_t command, uint8_t p1 = 0, uint8_t p2 = 0, uint8_t p3 = 0,
                                 uint8_t p4 = 0, uint8_t p5 = 0, uint8_t p6 = 0) {
    if (command == kWakeCommand)
        return kWakeFrame;
    Frame frame{static_cast<uint8_t>(command | 0x80), p1, p2, p3, p4, p5, p6, 0};
    frame[7] = Crc8(frame.data(), 7);
    return frame;
}

// True when the last byte is the CRC-8 of the seven before it.
constexpr bool HasValidCrc(const uint8_t* frame) {
    return Crc8(frame, 7) == frame[7];
}

} // namespace klx
