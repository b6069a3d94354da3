#pragma once
// The logger's side of the serial line, without any I/O: bytes go in with the time they arrived,
// replies come out with the earliest time they may be sent. The pty server and the tests drive it.

#include "bootloader/Protocol.h"
#include "sim/SimConfig.h"
#include "sim/SimFlash.h"
#include "sim/SimTranscript.h"

#include <cstdint>
#include <string>
#include <vector>

namespace klx::sim {

enum class EMode {
    Application,
    BootStarting, // bootloader entry accepted, deaf until it runs
    Bootloader,
    Restarting, // programming ended, deaf until the new firmware runs
    HungUp,
};

struct TSimOutput {
    enum EKind { Frame, Line, Stray };
    EKind Kind = Frame;
    SimMicros NotBefore = 0;
    std::vector<uint8_t> Bytes;
};

class TSimLogger {
public:
    TSimLogger(const TSimConfig& cfg, TSimTranscript* transcript = nullptr, SimMicros now = 0);

    // One byte arrived at the given time (times never go backwards).
    void Receive(uint8_t byte, SimMicros at);
    void Receive(const uint8_t* data, size_t count, SimMicros at);
    void Receive(const std::string& text, SimMicros at);
    // Lets the time run on: the bootloader starts, the restart completes.
    void Advance(SimMicros now);
    // When Advance has something to do next; -1 when nothing is pending.
    SimMicros NextEvent() const;

    std::vector<TSimOutput> TakeOutput();

    EMode Mode() const { return FMode; }
    uint16_t CurrentAppClass() const { return FAppClass; }
    // An update ran through: programming ended, the logger restarted and answered its identity.
    bool UpdateCompleted() const { return FUpdateCompleted; }
    bool HangupRequested() const { return FMode == EMode::HungUp; }
    const TSimFlash& Flash() const { return FFlash; }
    // Blocks in the order their erase frames were accepted.
    const std::vector<uint16_t>& ErasedBlocks() const { return FErased; }
    bool FormatEnded() const { return FFormatEnded; }
    bool FormatClosed() const { return FFormatClosed; }
    // Tries of a request seen so far (faulted ones included).
    int32_t Tries(ERequest r) const { return FTries[static_cast<int>(r)]; }

private:
    void EnterDeafMode(EMode mode, SimMicros until, SimMicros at);
    void Parse(SimMicros at);
    bool ParseFrame(SimMicros at);
    bool ParseLine(SimMicros at);
    void Drop(size_t count);
    void FlushDropped(const char* why);
    void Consume(size_t count);

    void HandleAppFrame(const uint8_t* f, SimMicros start, SimMicros at);
    void HandleBootFrame(const uint8_t* f, SimMicros start, SimMicros at);
    void HandleLine(const std::string& line, SimMicros start, SimMicros at);
    void HandleDataRecord(const std::string& line, SimMicros start, SimMicros at);
    void AnswerPoll(SimMicros start, SimMicros at);

    // Queues a reply through the fault table; true when it went out unspoiled.
    bool Reply(ERequest req, TSimOutput::EKind kind, std::vector<uint8_t> bytes, SimMicros start,
               SimMicros at);
    bool ReplyFrame(ERequest req, const uint8_t (&body)[7], SimMicros start, SimMicros at);
    bool ReplyRecord(ERequest req, uint16_t address, const uint8_t* data, uint8_t count,
                     SimMicros start, SimMicros at);
    void QueueStray(SimMicros notBefore);
    void Note(SimMicros at, const std::string& text);

    uint8_t StartCode() const { return FCfg.BlClass == 0xC800 ? REQ_START_BL : REQ_START; }
    uint8_t EndCode() const { return FCfg.BlClass == 0xC800 ? REQ_END_BL : REQ_END; }
    uint32_t RecordByteAddress(uint16_t address) const {
        return FCfg.BlClass == 0xC802 ? static_cast<uint32_t>(address) * 64 : address;
    }

    TSimConfig FCfg;
    TSimTranscript* FTranscript;
    EMode FMode;
    SimMicros FModeUntil = -1;
    uint16_t FAppClass;

    std::vector<uint8_t> FIn;
    std::vector<SimMicros> FInAt;
    std::vector<uint8_t> FDropped;
    SimMicros FDroppedAt = 0; // arrival of the first byte in FDropped
    std::vector<TSimOutput> FOut;

    TSimFlash FFlash;
    bool FProgramming = false;
    bool FRestartAfterUpdate = false;
    bool FUpdateCompleted = false;
    bool FWrongEchoDone = false;

    bool FFormatActive = false;
    bool FFormatEnded = false;
    bool FFormatClosed = false;
    int32_t FEraseBlock = -1;
    int32_t FPollsSinceErase = 0;
    std::vector<uint16_t> FErased;

    std::array<int32_t, RequestCount> FTries{};
};

const char* ModeName(EMode mode);

} // namespace klx::sim
