#pragma once
// Command numbers of the logger's frames and request codes of its bootloader records, shared by
// the updater and the simulated logger.

#include <cstdint>

namespace klx {

// Command frames (byte 0 is the command with bit 7 set, byte 1 the sub-command).
inline constexpr uint8_t CMD_IDENTITY = 1;
inline constexpr uint8_t CMD_MODE = 5; // guarded
inline constexpr uint8_t SUB_CLOSE_FORMAT = 2;
inline constexpr uint8_t SUB_ENTER_BOOTLOADER = 3;
inline constexpr uint8_t CMD_FORMAT = 10;
inline constexpr uint8_t SUB_FORMAT_START = 1;
inline constexpr uint8_t SUB_FORMAT_END = 2;
inline constexpr uint8_t SUB_STATUS_POLL = 3;
inline constexpr uint8_t SUB_ERASE_BLOCK = 6; // guarded, pair in reverse order
inline constexpr uint8_t STATUS_BLOCK_DONE = 0x80;
inline constexpr int32_t FORMAT_BLOCK_COUNT = 1024;

// Bootloader records.
inline constexpr uint8_t RECORD_TYPE_DATA = 0;
inline constexpr uint8_t RECORD_TYPE_REQUEST = 5;
inline constexpr uint8_t DATA_RECORD_COUNT = 64;
inline constexpr uint8_t REQ_PLATFORM = 0x20;
inline constexpr uint8_t REQ_CLASS_READ = 0x30;
inline constexpr uint8_t REQ_START = 0x31;
inline constexpr uint8_t REQ_END = 0x33;
// The first bootloader generation knows the start and end requests under other numbers.
inline constexpr uint8_t REQ_START_BL = 0x11;
inline constexpr uint8_t REQ_END_BL = 0x13;

} // namespace klx
