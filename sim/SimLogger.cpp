#include "sim/SimLogger.h"

#include "bootloader/GuardBytes.h"
#include "bootloader/HexRecord.h"
#include "bootloader/Protocol.h"
#include "link/Crc8.h"

#include <algorithm>
#include <cstdio>

namespace klx::sim {

namespace {

constexpr size_t FrameSize = 8;
constexpr SimMicros Ms = 1000;
// A late reply is complete this long after the updater's read has given up on it, and well
// before its next try purges the line (100 ms later).
constexpr SimMicros LateMargin = 30 * Ms;
// Garbage goes out only while the updater is known to be pausing, so its purge finds it.
constexpr SimMicros StrayAfterWake = 30 * Ms;
constexpr SimMicros StrayInLongPause = 100 * Ms;
constexpr uint8_t StrayBytes[] = {0xFF, 0x3A, 0x55, 0x00, 0xA5};

bool IsZero(const uint8_t* f) {
    return std::all_of(f, f + FrameSize, [](uint8_t b) { return b == 0; });
}

bool CrcValid(const uint8_t* f) {
    return Crc8(f, 7) == f[7];
}

std::string Describe(const uint8_t* f) {
    return HexBytes(f, FrameSize);
}

} // namespace

const char* ModeName(EMode mode) {
    switch (mode) {
    case EMode::Application:
        return "application";
    case EMode::BootStarting:
        return "bootloader starting";
    case EMode::Bootloader:
        return "bootloader";
    case EMode::Restarting:
        return "restarting";
    case EMode::HungUp:
        return "hung up";
    }
    return "?";
}

TSimLogger::TSimLogger(const TSimConfig& cfg, TSimTranscript* transcript, SimMicros now)
    : FCfg(cfg), FTranscript(transcript),
      FMode(cfg.StartInBootloader ? EMode::Bootloader : EMode::Application),
      FAppClass(cfg.AppClass) {
    FFlash.Reset(cfg.Platform, cfg.UpdateClass);
    Note(now, std::string("logger in ") + ModeName(FMode) + " mode");
}

void TSimLogger::Note(SimMicros at, const std::string& text) {
    if (FTranscript)
        FTranscript->Add(at, "--", text);
}

void TSimLogger::Advance(SimMicros now) {
    if (FModeUntil < 0 || now < FModeUntil)
        return;
    const SimMicros at = FModeUntil;
    FModeUntil = -1;
    FlushDropped("not listening");
    if (FMode == EMode::BootStarting) {
        FMode = EMode::Bootloader;
        Note(at, "bootloader running");
    } else if (FMode == EMode::Restarting) {
        FMode = EMode::Application;
        FAppClass = FCfg.ClassAfterRestart;
        char buf[64];
        std::snprintf(buf, sizeof buf, "firmware running, class %u", FAppClass);
        Note(at, buf);
    }
}

void TSimLogger::EnterDeafMode(EMode mode, SimMicros until, SimMicros at) {
    // Whatever followed the command in the same burst is lost while the logger switches.
    if (FDropped.empty() && !FIn.empty())
        FDroppedAt = FInAt[0];
    FDropped.insert(FDropped.end(), FIn.begin(), FIn.end());
    FIn.clear();
    FInAt.clear();
    FMode = mode;
    FModeUntil = until;
    Advance(at);
}

SimMicros TSimLogger::NextEvent() const {
    return FModeUntil;
}

std::vector<TSimOutput> TSimLogger::TakeOutput() {
    std::vector<TSimOutput> out;
    out.swap(FOut);
    return out;
}

void TSimLogger::Receive(const uint8_t* data, size_t count, SimMicros at) {
    for (size_t i = 0; i < count; ++i)
        Receive(data[i], at);
}

void TSimLogger::Receive(const std::string& text, SimMicros at) {
    Receive(reinterpret_cast<const uint8_t*>(text.data()), text.size(), at);
}

void TSimLogger::Receive(uint8_t byte, SimMicros at) {
    Advance(at);
    if (FMode == EMode::HungUp)
        return;
    if (FMode == EMode::BootStarting || FMode == EMode::Restarting) {
        if (FDropped.empty())
            FDroppedAt = at;
        FDropped.push_back(byte); // reported once the logger listens again
        return;
    }
    // Input left incomplete for a while belongs to nothing that is still coming.
    if (!FIn.empty() && at - FInAt.back() > FCfg.ResyncGapMs * Ms) {
        if (FDropped.empty())
            FDroppedAt = FInAt[0];
        FDropped.insert(FDropped.end(), FIn.begin(), FIn.end());
        FIn.clear();
        FInAt.clear();
        FlushDropped("incomplete, dropped");
    }
    FIn.push_back(byte);
    FInAt.push_back(at);
    Parse(at);
}

void TSimLogger::Drop(size_t count) {
    if (FDropped.empty())
        FDroppedAt = FInAt[0];
    FDropped.insert(FDropped.end(), FIn.begin(), FIn.begin() + count);
    Consume(count);
}

void TSimLogger::Consume(size_t count) {
    FIn.erase(FIn.begin(), FIn.begin() + count);
    FInAt.erase(FInAt.begin(), FInAt.begin() + count);
}

void TSimLogger::FlushDropped(const char* why) {
    if (FDropped.empty())
        return;
    if (FTranscript)
        FTranscript->Add(FDroppedAt, "RX",
                         "ignored " + HexBytes(FDropped.data(), FDropped.size()) + "  (" + why +
                             ")");
    FDropped.clear();
}

void TSimLogger::Parse(SimMicros at) {
    while (!FIn.empty() && (FMode == EMode::Application || FMode == EMode::Bootloader)) {
        const uint8_t b0 = FIn[0];
        bool progress;
        if (b0 == ':' && FMode == EMode::Bootloader)
            progress = ParseLine(at);
        else if (b0 == 0 || (b0 & 0x80))
            progress = ParseFrame(at);
        else {
            Drop(1); // cannot begin anything this mode understands
            progress = true;
        }
        if (!progress)
            break;
    }
    if (!FIn.empty())
        return; // the rest of a frame or line is still on its way
    FlushDropped("not a frame or record");
}

// Returns false while the frame is incomplete.
bool TSimLogger::ParseFrame(SimMicros at) {
    if (FIn.size() < FrameSize)
        return false;
    uint8_t f[FrameSize];
    std::copy(FIn.begin(), FIn.begin() + FrameSize, f);
    const SimMicros start = FInAt[0];
    if (IsZero(f)) {
        FlushDropped("not a frame or record");
        Consume(FrameSize);
        if (FTranscript)
            FTranscript->AddFrame(at, "RX", f, FrameSize, "wake, ignored");
        if (FCfg.StrayBytes)
            QueueStray(at + StrayAfterWake);
        return true;
    }
    if (!(f[0] & 0x80) || !CrcValid(f)) {
        // Not a frame at this position: slide by one so a frame behind garbage is still found.
        Drop(1);
        return true;
    }
    FlushDropped("not a frame or record");
    Consume(FrameSize);
    if (FMode == EMode::Application)
        HandleAppFrame(f, start, at);
    else
        HandleBootFrame(f, start, at);
    return true;
}

bool TSimLogger::ParseLine(SimMicros at) {
    if (FIn.size() < 3)
        return false;
    uint8_t hi, lo;
    if (!HexDigitValue(static_cast<char>(FIn[1]), hi) ||
        !HexDigitValue(static_cast<char>(FIn[2]), lo) || hi * 16 + lo > 64) {
        Drop(1);
        return true;
    }
    const size_t length = 2 * (hi * 16 + lo) + 11;
    if (FIn.size() < length)
        return false;
    const std::string line(FIn.begin(), FIn.begin() + length);
    const SimMicros start = FInAt[0];
    THexCodec codec;
    codec.HexLine = line;
    if (!codec.DecodeHexLine()) {
        // A line the bootloader cannot read gets no answer. Another line may begin inside it.
        size_t next = line.find(':', 1);
        if (next == std::string::npos)
            next = length;
        FlushDropped("not a frame or record");
        if (FTranscript)
            FTranscript->Add(at, "RX", "line " + line.substr(0, next) + "  (invalid, ignored)");
        Consume(next);
        return true;
    }
    FlushDropped("not a frame or record");
    Consume(length);
    if (FTranscript)
        FTranscript->Add(at, "RX", "line " + line);
    HandleLine(line, start, at);
    return true;
}

void TSimLogger::HandleAppFrame(const uint8_t* f, SimMicros start, SimMicros at) {
    const uint8_t cmd = f[0] & 0x7F;
    const std::string desc = Describe(f);
    auto note = [&](const char* what) {
        if (FTranscript)
            FTranscript->Add(at, "RX", "frame " + desc + "  (" + what + ")");
    };
    if (cmd == CMD_IDENTITY) {
        note("identity");
        const uint8_t body[7] = {f[0],
                                 0,
                                 static_cast<uint8_t>(FAppClass >> 8),
                                 static_cast<uint8_t>(FAppClass & 0xFF),
                                 static_cast<uint8_t>(FCfg.AppVersion >> 8),
                                 static_cast<uint8_t>(FCfg.AppVersion & 0xFF),
                                 0};
        if (ReplyFrame(ERequest::Identity, body, start, at) && FRestartAfterUpdate) {
            FUpdateCompleted = true;
            Note(at, "update completed: identity answered after the restart");
        }
        return;
    }
    if (cmd == CMD_MODE && f[1] == SUB_ENTER_BOOTLOADER && f[2] == GuardByteA &&
        f[3] == GuardByteB && f[4] == 0 && f[5] == 0 && f[6] == 0) {
        if (FCfg.StayInApp) {
            note("bootloader entry, ignored: stays in application");
            return;
        }
        note("bootloader entry");
        EnterDeafMode(EMode::BootStarting, at + FCfg.BootDelayMs * Ms, at);
        return;
    }
    if (cmd == CMD_MODE && f[1] == SUB_CLOSE_FORMAT && f[2] == 0 && f[3] == GuardByteA &&
        f[4] == GuardByteB && f[5] == 0 && f[6] == 0) {
        note("format closed");
        FFormatClosed = true;
        if (FCfg.StrayBytes)
            QueueStray(at + StrayInLongPause);
        return;
    }
    const bool plain = f[2] == 0 && f[3] == 0 && f[4] == 0 && f[5] == 0 && f[6] == 0;
    if (cmd == CMD_FORMAT && f[1] == SUB_FORMAT_START && plain) {
        note("format start");
        FFormatActive = true;
        FFormatEnded = FFormatClosed = false;
        FEraseBlock = -1;
        FErased.clear();
        const uint8_t body[7] = {f[0], 0, 1, 0, 0, 0, 0};
        ReplyFrame(ERequest::FormatStart, body, start, at);
        return;
    }
    const uint16_t block = static_cast<uint16_t>(f[3] | (f[4] << 8));
    if (cmd == CMD_FORMAT && f[1] == SUB_ERASE_BLOCK && f[2] == 0 && f[5] == GuardByteB &&
        f[6] == GuardByteA && block < FORMAT_BLOCK_COUNT && FFormatActive) {
        note("erase block");
        FEraseBlock = block;
        FPollsSinceErase = 0;
        if (FErased.empty() || FErased.back() != block)
            FErased.push_back(block); // a retry erases the same block again
        const uint8_t body[7] = {f[0], 0, 6, f[3], f[4], 0, 0};
        ReplyFrame(ERequest::Erase, body, start, at);
        return;
    }
    if (cmd == CMD_FORMAT && f[1] == SUB_STATUS_POLL && plain && FFormatActive) {
        note("status poll");
        AnswerPoll(start, at);
        return;
    }
    // A retried format end (its reply was lost) is answered again.
    if (cmd == CMD_FORMAT && f[1] == SUB_FORMAT_END && plain && (FFormatActive || FFormatEnded)) {
        note("format end");
        FFormatActive = false;
        FFormatEnded = true;
        const uint8_t body[7] = {f[0], 0, 2, 0, 0, 0, 0};
        ReplyFrame(ERequest::FormatEnd, body, start, at);
        return;
    }
    note("not understood, ignored");
}

void TSimLogger::AnswerPoll(SimMicros start, SimMicros at) {
    bool done = true;
    if (FEraseBlock >= 0) {
        const uint16_t block = static_cast<uint16_t>(FEraseBlock);
        ++FPollsSinceErase;
        int32_t needed = FCfg.FormatPolls;
        if (auto it = FCfg.BlockDoneAtPoll.find(block); it != FCfg.BlockDoneAtPoll.end())
            needed = it->second;
        done = !FCfg.BlocksNeverDone.count(block) && FPollsSinceErase >= needed;
    }
    const uint8_t body[7] = {0x8A, static_cast<uint8_t>(done ? 0x80 : 0x00), 3, 0, 0, 0, 0};
    ReplyFrame(ERequest::Poll, body, start, at);
    // The updater pauses 100 ms after a block that is not done yet.
    if (!done && FCfg.StrayBytes)
        QueueStray(at + FrameSize * FCfg.CharMicros() + StrayAfterWake);
}

void TSimLogger::HandleBootFrame(const uint8_t* f, SimMicros start, SimMicros at) {
    const std::string desc = Describe(f);
    if ((f[0] & 0x7F) != 1) {
        if (FTranscript)
            FTranscript->Add(at, "RX", "frame " + desc + "  (not understood, ignored)");
        return;
    }
    if (FTranscript)
        FTranscript->Add(at, "RX", "frame " + desc + "  (identity)");
    const uint8_t body[7] = {f[0],
                             0,
                             static_cast<uint8_t>(FCfg.BlClass >> 8),
                             static_cast<uint8_t>(FCfg.BlClass & 0xFF),
                             static_cast<uint8_t>(FCfg.BlVersion >> 8),
                             static_cast<uint8_t>(FCfg.BlVersion & 0xFF),
                             0};
    ReplyFrame(ERequest::Identity, body, start, at);
}

void TSimLogger::HandleLine(const std::string& line, SimMicros start, SimMicros at) {
    THexCodec codec;
    codec.HexLine = line;
    codec.DecodeHexLine();
    const uint8_t* r = codec.HexRecord;
    const uint8_t count = r[0], type = r[3];
    const uint16_t address = MakeWord(r[1], r[2]);
    const bool hasQueries = FCfg.BlClass != 0xC800;

    if (count == DATA_RECORD_COUNT && type == RECORD_TYPE_DATA) {
        HandleDataRecord(line, start, at);
        return;
    }
    if (count == 1 && type == RECORD_TYPE_REQUEST) {
        const uint8_t request = r[4];
        if (request == REQ_PLATFORM && hasQueries) {
            const uint8_t data[6] = {static_cast<uint8_t>(FCfg.Platform >> 8),
                                     static_cast<uint8_t>(FCfg.Platform & 0xFF),
                                     static_cast<uint8_t>(FCfg.Print >> 8),
                                     static_cast<uint8_t>(FCfg.Print & 0xFF),
                                     static_cast<uint8_t>(FCfg.Info >> 8),
                                     static_cast<uint8_t>(FCfg.Info & 0xFF)};
            ReplyRecord(ERequest::Platform, 0, data, 6, start, at);
            return;
        }
        if (request == REQ_CLASS_READ && hasQueries) {
            uint8_t data[64];
            const uint32_t from = RecordByteAddress(address);
            for (uint32_t i = 0; i < 64; ++i)
                data[i] = FFlash.Read(from + i);
            ReplyRecord(ERequest::ClassRead, address, data, 64, start, at);
            return;
        }
        if (request == StartCode()) {
            // Also after a run that broke off without ending programming: the updater's repeat
            // programs the whole image again, and only that pass counts.
            FFlash.BeginSession();
            FProgramming = true;
            Note(at, "programming started");
            const uint8_t data[1] = {request};
            ReplyRecord(ERequest::Start, 0, data, 1, start, at);
            return;
        }
        if (request == EndCode()) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "programming ended after %zu records, restarting",
                          FFlash.Records().size());
            Note(at, buf);
            FRestartAfterUpdate = FProgramming;
            FProgramming = false;
            EnterDeafMode(EMode::Restarting, at + FCfg.RestartDelayMs * Ms, at);
            if (FCfg.StrayBytes)
                QueueStray(at + StrayInLongPause);
            return;
        }
    }
    Note(at, "record not understood, ignored");
}

void TSimLogger::HandleDataRecord(const std::string& line, SimMicros start, SimMicros at) {
    if (!FProgramming) {
        Note(at, "data record outside programming, ignored");
        return;
    }
    const bool retry = !FFlash.Records().empty() && FFlash.Records().back() == line;
    const int32_t index = static_cast<int32_t>(FFlash.Records().size()) - (retry ? 1 : 0);
    if (index == FCfg.HangupAfterRecords) {
        Note(at, "hanging up");
        FMode = EMode::HungUp;
        return;
    }
    THexCodec codec;
    codec.HexLine = line;
    codec.DecodeHexLine();
    FFlash.Write(RecordByteAddress(MakeWord(codec.HexRecord[1], codec.HexRecord[2])),
                 codec.HexRecord + 4, 64);
    FFlash.AddRecord(line);

    std::string echo = line;
    if (index == FCfg.WrongEchoAlways || (index == FCfg.WrongEcho && !FWrongEchoDone)) {
        FWrongEchoDone = true;
        codec.HexRecord[4] ^= 0x01; // a flipped bit that still passes the checksum
        codec.EncodeHexRecord();
        echo = codec.HexLine;
        Note(at, "echo of record " + std::to_string(index) + " spoiled");
    }
    Reply(ERequest::Record, TSimOutput::Line, std::vector<uint8_t>(echo.begin(), echo.end()), start,
          at);
}

bool TSimLogger::ReplyFrame(ERequest req, const uint8_t (&body)[7], SimMicros start, SimMicros at) {
    std::vector<uint8_t> bytes(body, body + 7);
    bytes.push_back(Crc8(body, 7));
    return Reply(req, TSimOutput::Frame, std::move(bytes), start, at);
}

bool TSimLogger::ReplyRecord(ERequest req, uint16_t address, const uint8_t* data, uint8_t count,
                             SimMicros start, SimMicros at) {
    THexCodec codec;
    codec.HexRecord[0] = count;
    codec.HexRecord[1] = static_cast<uint8_t>(address >> 8);
    codec.HexRecord[2] = static_cast<uint8_t>(address & 0xFF);
    codec.HexRecord[3] = 5;
    std::copy(data, data + count, codec.HexRecord + 4);
    codec.EncodeHexRecord();
    return Reply(req, TSimOutput::Line,
                 std::vector<uint8_t>(codec.HexLine.begin(), codec.HexLine.end()), start, at);
}

bool TSimLogger::Reply(ERequest req, TSimOutput::EKind kind, std::vector<uint8_t> bytes,
                       SimMicros start, SimMicros at) {
    const int32_t attempt = ++FTries[static_cast<int>(req)];
    auto hits = [&](EFault f) { return attempt <= FCfg.Fault(f, req); };
    const std::string which = std::string(RequestName(req)) + " try " + std::to_string(attempt);
    TSimOutput out;
    out.Kind = kind;
    out.NotBefore = at;
    if (hits(EFault::NoReply)) {
        Note(at, "no reply to " + which);
        return false;
    }
    bool spoiled = false;
    if (hits(EFault::LateReply)) {
        // Complete only after the updater's read time-out: 200 ms plus 1 ms per character,
        // counted from when the request began to arrive.
        const SimMicros timeout = (200 + static_cast<SimMicros>(bytes.size())) * Ms;
        out.NotBefore = std::max(at, start + timeout + LateMargin -
                                         static_cast<SimMicros>(bytes.size()) * FCfg.CharMicros());
        Note(at, "late reply to " + which);
        spoiled = true;
    }
    if (hits(EFault::ShortReply)) {
        bytes.pop_back();
        Note(at, "short reply to " + which);
        spoiled = true;
    }
    if (hits(EFault::BadCrc) && !bytes.empty()) {
        if (kind == TSimOutput::Frame) {
            bytes.back() = static_cast<uint8_t>(bytes.back() ^ 0x01);
        } else {
            uint8_t v = 0;
            HexDigitValue(static_cast<char>(bytes.back()), v);
            bytes.back() = static_cast<uint8_t>(HexDigitChar(v + 1));
        }
        Note(at, "bad check of reply to " + which);
        spoiled = true;
    }
    out.Bytes = std::move(bytes);
    FOut.push_back(std::move(out));
    return !spoiled;
}

void TSimLogger::QueueStray(SimMicros notBefore) {
    TSimOutput out;
    out.Kind = TSimOutput::Stray;
    out.NotBefore = notBefore;
    out.Bytes.assign(std::begin(StrayBytes), std::end(StrayBytes));
    FOut.push_back(std::move(out));
}

} // namespace klx::sim
