#pragma once
// Command numbers of the logger's frames, request codes of its bootloader records and the guard
// pair of its guarded commands, shared by the updater, the simulated logger and the tests.

#include <cstdint>

namespace klx {

// Command frames (byte 0 is the command with bit 7 set, byte 1 the sub-command).
inline constexpr uint8_t kCmdIdentity = 1;
inline constexpr uint8_t kCmdMode = 5; // guarded
inline constexpr uint8_t kSubCloseFormat = 2;
inline constexpr uint8_t kSubEnterBootloader = 3;
inline constexpr uint8_t kCmdFormat = 10;
inline constexpr uint8_t kSubFormatStart = 1;
inline constexpr uint8_t kSubFormatEnd = 2;
inline constexpr uint8_t kSubStatusPoll = 3;
inline constexpr uint8_t kSubEraseBlock = 6; // guarded, pair in reverse order
inline constexpr uint8_t kStatusBlockDone = 0x80;
inline constexpr int32_t kFormatBlockCount = 1024;

// Bootloader records.
inline constexpr uint8_t kRecordTypeData = 0;
inline constexpr uint8_t kRecordTypeRequest = 5;
inline constexpr uint8_t kDataRecordCount = 64;
inline constexpr uint8_t kReqPlatform = 0x20;
inline constexpr uint8_t kReqClassRead = 0x30;
inline constexpr uint8_t kReqStart = 0x31;
inline constexpr uint8_t kReqEnd = 0x33;
// The first bootloader generation knows the start and end requests under other numbers.
inline constexpr uint8_t kReqStartBl = 0x11;
inline constexpr uint8_t kReqEndBl = 0x13;

// The guard pair the logger firmware requires in its guarded commands (bootloader entry, erase
// block, closing frame).
inline constexpr uint8_t kGuardByteA = 0x5A;
inline constexpr uint8_t kGuardByteB = 0xC3;

} // namespace klx
