#pragma once
// Process-wide settings of a run. Written by the front end before it creates a worker, read by
// the update procedure.

#include <atomic>
#include <cstdint>

namespace klx {

extern std::atomic<int32_t> UserLevel;     // 0 normal, 1 internal, 2 internal with file functions
extern std::atomic<bool> OptFormat;        // format the measurement memory after the update
extern std::atomic<bool> OptCheckClass;    // match compares update class with klx_class
extern std::atomic<bool> OptCheckFirmware; // bootloader entered only from class 26118
extern std::atomic<bool> OptCheckPlatform; // match compares platform with klx_platform
extern std::atomic<bool> ReadInfoOnly;     // stop after the firmware choice

// Back to the start-up values (tests, and front ends that run several updates).
void ResetOptions();

} // namespace klx
