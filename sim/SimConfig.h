#pragma once
// Everything the simulated logger can be told: its identity, its timing and the faults it plays.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace klx::sim {

// Requests whose replies a fault can spoil.
enum class ERequest : int {
    Identity,
    Platform,
    ClassRead,
    Start,
    Record,
    FormatStart,
    Erase,
    Poll,
    FormatEnd,
};
inline constexpr int RequestCount = 9;

// What a fault does to a reply.
enum class EFault : int {
    NoReply,    // the reply is never sent
    BadCrc,     // frame CRC or record checksum wrong
    ShortReply, // the last character is missing
    LateReply,  // complete, but after the updater's read time-out
};
inline constexpr int FaultCount = 4;

// Name on the command line ("identity", "classread", ...); empty for an unknown value.
const char* RequestName(ERequest r);
bool ParseRequestName(const std::string& name, ERequest& r);

struct TSimConfig {
    // Identity in application mode.
    uint16_t AppClass = 26118;
    uint16_t AppVersion = 0x0100;
    // Identity of the bootloader and of the board.
    uint16_t BlClass = 0xC801;
    uint16_t BlVersion = 0;
    uint16_t Platform = 1;
    uint16_t Print = 2;
    uint16_t Info = 0;
    // Class word stored in flash at the start of the platform's first region.
    uint16_t UpdateClass = 26118;
    // Class the firmware reports once programming has ended and the logger has restarted.
    uint16_t ClassAfterRestart = 26118;

    bool StartInBootloader = false;
    bool StayInApp = false;
    int32_t BootDelayMs = 0;      // bootloader start-up after the entry frame, deaf meanwhile
    int32_t RestartDelayMs = 500; // restart after end of programming, deaf meanwhile
    int32_t FormatPolls = 1;      // the n-th status poll after an erase reports the block done
    std::set<uint16_t> BlocksNeverDone;
    std::map<uint16_t, int32_t> BlockDoneAtPoll;

    // FaultTries[fault][request]: the first k tries of that request get the fault.
    std::array<std::array<int32_t, RequestCount>, FaultCount> FaultTries{};
    int32_t WrongEcho = -1;       // data record index echoed wrong once, -1 for none
    int32_t WrongEchoAlways = -1; // data record index echoed wrong every time
    int32_t HangupAfterRecords = -1;
    bool StrayBytes = false;

    int32_t Baud = 0; // 0: unpaced; otherwise 10 bits per character at this rate
    // A USB adapter's latency timer holding the tail of each reply (0: no adapter), and whether
    // the updater has asked for low latency, which brings the timer down to 1 ms.
    int32_t UsbLatencyMs = 0;
    bool UsbLowLatency = false;
    // Partial input older than this is dropped so that the next frame or line starts clean.
    int32_t ResyncGapMs = 50;

    // Process options (not used by the logger model itself).
    std::string LinkPath;
    std::string RecordsOut;
    std::string TranscriptOut;
    bool ExitAfterUpdate = false;
    int32_t IdleExitMs = 1000;

    int32_t& Fault(EFault f, ERequest r) {
        return FaultTries[static_cast<int>(f)][static_cast<int>(r)];
    }
    int32_t Fault(EFault f, ERequest r) const {
        return FaultTries[static_cast<int>(f)][static_cast<int>(r)];
    }
    // Microseconds per character on the line; 0 when unpaced.
    int64_t CharMicros() const { return Baud > 0 ? (10 * 1000000LL + Baud - 1) / Baud : 0; }
};

// Board of a built-in image slot (1 to 6); false for any other number.
bool ApplyPreset(int32_t preset, TSimConfig& cfg);

} // namespace klx::sim
