#pragma once
// The logger's side of the serial line, without any I/O: bytes go in with the time they arrived,
// replies come out with the earliest time they may be sent. The pty server and the tests drive it.

#include "protocol/BootloaderGenerations.h"
#include "protocol/Commands.h"
#include "sim/SimConfig.h"
#include "sim/SimFlash.h"
#include "sim/SimTranscript.h"

#include <cstdint>
#include <string>
#include <vector>

namespace klx::sim {

enum class LoggerMode {
    Application,
    BootStarting, // bootloader entry accepted, deaf until it runs
    Bootloader,
    Restarting, // programming ended, deaf until the new firmware runs
    HungUp,
};

struct SimOutput {
    enum Kind { Frame, Line, Stray };
    Kind kind = Frame;
    SimMicros notBefore = 0;
    std::vector<uint8_t> bytes;
};

class SimLogger {
public:
    SimLogger(const SimConfig& cfg, SimTranscript* transcript = nullptr, SimMicros now = 0);

    // One byte arrived at the given time (times never go backwards).
    void Receive(uint8_t byte, SimMicros at);
    void Receive(const uint8_t* data, size_t count, SimMicros at);
    void Receive(const std::string& text, SimMicros at);
    // Lets the time run on: the bootloader starts, the restart completes.
    void Advance(SimMicros now);
    // When Advance has something to do next; -1 when nothing is pending.
    SimMicros NextEvent() const;

    std::vector<SimOutput> TakeOutput();

    LoggerMode Mode() const { return mode_; }
    uint16_t CurrentAppClass() const { return appClass_; }
    // An update ran through: programming ended, the logger restarted and answered its identity.
    bool UpdateCompleted() const { return updateCompleted_; }
    bool HangupRequested() const { return mode_ == LoggerMode::HungUp; }
    const SimFlash& Flash() const { return flash_; }
    // Blocks in the order their erase frames were accepted.
    const std::vector<uint16_t>& ErasedBlocks() const { return erased_; }
    bool FormatEnded() const { return formatEnded_; }
    bool FormatClosed() const { return formatClosed_; }
    // Tries of a request seen so far (faulted ones included).
    int32_t Tries(RequestKind r) const { return tries_[static_cast<int>(r)]; }

private:
    void EnterDeafMode(LoggerMode mode, SimMicros until, SimMicros at);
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
    bool Reply(RequestKind req, SimOutput::Kind kind, std::vector<uint8_t> bytes, SimMicros start,
               SimMicros at);
    bool ReplyFrame(RequestKind req, const uint8_t (&body)[7], SimMicros start, SimMicros at);
    bool ReplyRecord(RequestKind req, uint16_t address, const uint8_t* data, uint8_t count,
                     SimMicros start, SimMicros at);
    void QueueStray(SimMicros notBefore);
    void Note(SimMicros at, const std::string& text);

    // The row of the configured bootloader; a class word outside the table plays the second
    // generation.
    const BootloaderGeneration& Generation() const {
        const BootloaderGeneration* generation = FindBootloaderGeneration(config_.blClass);
        return generation ? *generation : *FindBootloaderGeneration(kClassBl2);
    }
    uint32_t RecordByteAddress(uint16_t address) const {
        return static_cast<uint32_t>(address) * static_cast<uint32_t>(Generation().addressUnit);
    }

    SimConfig config_;
    SimTranscript* transcript_;
    LoggerMode mode_;
    SimMicros modeUntil_ = -1;
    uint16_t appClass_;
    uint16_t appVersion_;

    std::vector<uint8_t> input_;
    std::vector<SimMicros> inputAt_;
    std::vector<uint8_t> dropped_;
    SimMicros droppedAt_ = 0; // arrival of the first byte in dropped_
    std::vector<SimOutput> output_;

    SimFlash flash_;
    bool programming_ = false;
    bool restartAfterUpdate_ = false;
    bool updateCompleted_ = false;
    bool wrongEchoDone_ = false;

    bool formatActive_ = false;
    bool formatEnded_ = false;
    bool formatClosed_ = false;
    int32_t eraseBlock_ = -1;
    int32_t pollsSinceErase_ = 0;
    std::vector<uint16_t> erased_;

    std::array<int32_t, kRequestCount> tries_{};
};

const char* ModeName(LoggerMode mode);

} // namespace klx::sim
