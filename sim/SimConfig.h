#pragma once
// Everything the simulated logger can be told: its identity, its timing and the faults it plays.

#include "protocol/BootloaderGenerations.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace klx::sim {

// Requests whose replies a fault can spoil.
enum class RequestKind : int {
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
inline constexpr int kRequestCount = 9;

// What a fault does to a reply.
enum class FaultKind : int {
    NoReply,    // the reply is never sent
    BadCrc,     // frame CRC or record checksum wrong
    ShortReply, // the last character is missing
    LateReply,  // complete, but after the updater's read time-out
};
inline constexpr int kFaultCount = 4;

// How the logger is served: a pseudo-terminal, or a TCP listener with raw bytes or with the
// Telnet and COM-PORT options of RFC 2217.
enum class ServeKind { Pty, Tcp, Rfc2217 };

// The network between the updater and the logger, and the faults it plays.
struct NetConfig {
    ServeKind kind = ServeKind::Pty;
    std::string bindAddress = "127.0.0.1";
    int32_t port = 0;   // 0: the kernel picks
    int32_t rttMs = 0;  // each direction is delayed by half of it
    int32_t holdMs = 0; // replies wait this long at the server, as a packing delay holds them
    bool splitReplies = false;
    int32_t dropAfterRecords = -1; // the client's connection is closed at record N+1, once
    bool noAckSetControl = false;
    bool noAckPurge = false;
    bool silent = false;      // accepts, reads and never answers
    bool closeAtOnce = false; // accepts and closes
    bool telnetGarbage = false;
    int32_t notifyEveryMs = 0; // 0: NOTIFY-MODEMSTATE only after SET-CONTROL
};

// Name on the command line ("identity", "classread", ...); empty for an unknown value.
const char* RequestName(RequestKind r);
bool ParseRequestName(const std::string& name, RequestKind& r);

struct SimConfig {
    // Identity in application mode.
    uint16_t appClass = 26118;
    uint16_t appVersion = 0x0100;
    // Identity of the bootloader and of the board.
    uint16_t blClass = kClassBl2;
    uint16_t blVersion = 0;
    uint16_t platform = 1;
    uint16_t print = 2;
    uint16_t info = 0;
    // Class word stored in flash at the start of the platform's first region.
    uint16_t updateClass = 26118;
    // Class and version word the firmware reports once programming has ended and the logger has
    // restarted. The version is that of the built-in image made for the board (image 1 for the
    // default board), so that a simulated update confirms what was programmed.
    uint16_t classAfterRestart = 26118;
    uint16_t versionAfterRestart = 0x0108;

    bool startInBootloader = false;
    bool stayInApp = false;
    int32_t bootDelayMs = 0;      // bootloader start-up after the entry frame, deaf meanwhile
    int32_t restartDelayMs = 500; // restart after end of programming, deaf meanwhile
    int32_t formatPolls = 1;      // the n-th status poll after an erase reports the block done
    std::set<uint16_t> blocksNeverDone;
    std::map<uint16_t, int32_t> blockDoneAtPoll;

    // faultTries[fault][request]: the first k tries of that request get the fault.
    std::array<std::array<int32_t, kRequestCount>, kFaultCount> faultTries{};
    int32_t wrongEcho = -1;       // data record index echoed wrong once, -1 for none
    int32_t wrongEchoAlways = -1; // data record index echoed wrong every time
    int32_t hangupAfterRecords = -1;
    bool strayBytes = false;

    int32_t baud = 0; // 0: unpaced; otherwise 10 bits per character at this rate
    // A USB adapter's latency timer holding the tail of each reply (0: no adapter), and whether
    // the updater has asked for low latency, which brings the timer down to 1 ms.
    int32_t usbLatencyMs = 0;
    bool usbLowLatency = false;
    // Partial input older than this is dropped so that the next frame or line starts clean.
    int32_t resyncGapMs = 50;

    // Process options (not used by the logger model itself).
    std::string linkPath;
    std::string recordsOut;
    std::string transcriptOut;
    bool exitAfterUpdate = false;
    int32_t idleExitMs = 1000;
    NetConfig net;

    int32_t& Fault(FaultKind f, RequestKind r) {
        return faultTries[static_cast<int>(f)][static_cast<int>(r)];
    }
    int32_t Fault(FaultKind f, RequestKind r) const {
        return faultTries[static_cast<int>(f)][static_cast<int>(r)];
    }
    // Microseconds per character on the line; 0 when unpaced.
    int64_t CharMicros() const { return baud > 0 ? (10 * 1000000LL + baud - 1) / baud : 0; }
};

// Board of a built-in image slot (1 to 6), and the version that image reports once it runs;
// false for any other number.
bool ApplyPreset(int32_t preset, SimConfig& cfg);

} // namespace klx::sim
