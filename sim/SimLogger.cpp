/*
 * Runs the logger's serial side as a byte-driven state machine. Receive appends timestamped bytes,
 * Parse cuts them into 8-byte CRC frames or colon-led record lines, and the Handle methods answer
 * according to the mode. Every answer passes through Reply, which counts tries per request and
 * applies the configured faults before queuing a SimOutput for TakeOutput. Switches into
 * BootStarting or Restarting set a deadline that Advance completes; bytes arriving meanwhile
 * collect in dropped_ and FlushDropped reports them in one transcript line.
 */
#include "sim/SimLogger.h"

#include "protocol/Commands.h"
#include "protocol/Crc8.h"
#include "protocol/HexRecord.h"

#include <algorithm>
#include <cstdio>

namespace klx::sim {

namespace {

// Requests and replies alike are 8 bytes: a 7-byte body and, last, the CRC-8 of that body.
constexpr size_t kFrameSize = 8;
constexpr SimMicros kMicrosPerMs = 1000;
// A late reply is complete this long after the updater's read has given up on it, and well
// before its next try purges the line (100 ms later).
constexpr SimMicros kLateMargin = 30 * kMicrosPerMs;
// Garbage goes out only while the updater is known to be pausing, so its purge finds it.
constexpr SimMicros kStrayAfterWake = 30 * kMicrosPerMs;
constexpr SimMicros kStrayInLongPause = 100 * kMicrosPerMs;
constexpr uint8_t kStrayBytes[] = {0xFF, 0x3A, 0x55, 0x00, 0xA5};

// An all-zero frame is a wake frame, which ParseFrame consumes without an answer.
bool IsZero(const uint8_t* f) {
    return std::all_of(f, f + kFrameSize, [](uint8_t b) { return b == 0; });
}

bool CrcValid(const uint8_t* f) {
    return Crc8(f, 7) == f[7];
}

std::string Describe(const uint8_t* f) {
    return HexBytes(f, kFrameSize);
}

} // namespace

const char* ModeName(LoggerMode mode) {
    switch (mode) {
    case LoggerMode::Application:
        return "application";
    case LoggerMode::BootStarting:
        return "bootloader starting";
    case LoggerMode::Bootloader:
        return "bootloader";
    case LoggerMode::Restarting:
        return "restarting";
    case LoggerMode::HungUp:
        return "hung up";
    }
    return "?";
}

SimLogger::SimLogger(const SimConfig& cfg, SimTranscript* transcript, SimMicros now)
    : config_(cfg), transcript_(transcript),
      mode_(cfg.startInBootloader ? LoggerMode::Bootloader : LoggerMode::Application),
      appClass_(cfg.appClass), appVersion_(cfg.appVersion) {
    flash_.Reset(cfg.platform, cfg.updateClass);
    Note(now, std::string("logger in ") + ModeName(mode_) + " mode");
}

void SimLogger::Note(SimMicros at, const std::string& text) {
    if (transcript_)
        transcript_->Add(at, "--", text);
}

// Nothing happens until a pending deadline has been reached, and the note carries the deadline's
// time rather than now. Example: modeUntil_ 5000 and Advance(7000) switch the mode and note it at
// 5000, while Advance(4000) changes nothing.
void SimLogger::Advance(SimMicros now) {
    if (modeUntil_ < 0 || now < modeUntil_)
        return;
    const SimMicros at = modeUntil_;
    modeUntil_ = -1;
    FlushDropped("not listening");
    if (mode_ == LoggerMode::BootStarting) {
        mode_ = LoggerMode::Bootloader;
        Note(at, "bootloader running");
    } else if (mode_ == LoggerMode::Restarting) {
        mode_ = LoggerMode::Application;
        appClass_ = config_.classAfterRestart;
        appVersion_ = config_.versionAfterRestart;
        char buf[64];
        std::snprintf(buf, sizeof buf, "firmware running, class %u, version 0x%04X", appClass_,
                      appVersion_);
        Note(at, buf);
    }
}

// Moves all unparsed bytes into dropped_, keeping droppedAt_ at the earliest of them, then sets
// the deadline. Calling Advance(at) at once means a zero delay finishes the switch before
// returning: with bootDelayMs 0, until equals at and the mode is Bootloader right away.
void SimLogger::EnterDeafMode(LoggerMode mode, SimMicros until, SimMicros at) {
    // Whatever followed the command in the same burst is lost while the logger switches.
    if (dropped_.empty() && !input_.empty())
        droppedAt_ = inputAt_[0];
    dropped_.insert(dropped_.end(), input_.begin(), input_.end());
    input_.clear();
    inputAt_.clear();
    mode_ = mode;
    modeUntil_ = until;
    Advance(at);
}

SimMicros SimLogger::NextEvent() const {
    return modeUntil_;
}

std::vector<SimOutput> SimLogger::TakeOutput() {
    std::vector<SimOutput> out;
    out.swap(output_);
    return out;
}

void SimLogger::Receive(const uint8_t* data, size_t count, SimMicros at) {
    for (size_t i = 0; i < count; ++i)
        Receive(data[i], at);
}

void SimLogger::Receive(const std::string& text, SimMicros at) {
    Receive(reinterpret_cast<const uint8_t*>(text.data()), text.size(), at);
}

// Advance runs first, so a switch due before this byte has already happened. A hung-up logger
// swallows bytes without any transcript entry; in the two deaf modes bytes only collect in
// dropped_.
void SimLogger::Receive(uint8_t byte, SimMicros at) {
    Advance(at);
    if (mode_ == LoggerMode::HungUp)
        return;
    if (mode_ == LoggerMode::BootStarting || mode_ == LoggerMode::Restarting) {
        if (dropped_.empty())
            droppedAt_ = at;
        dropped_.push_back(byte); // reported once the logger listens again
        return;
    }
    // Input left incomplete for a while belongs to nothing that is still coming.
    if (!input_.empty() && at - inputAt_.back() > config_.resyncGapMs * kMicrosPerMs) {
        if (dropped_.empty())
            droppedAt_ = inputAt_[0];
        dropped_.insert(dropped_.end(), input_.begin(), input_.end());
        input_.clear();
        inputAt_.clear();
        FlushDropped("incomplete, dropped");
    }
    input_.push_back(byte);
    inputAt_.push_back(at);
    Parse(at);
}

// Moves the first count unparsed bytes to dropped_ and needs input_ to hold at least that many;
// FlushDropped reports the whole run later in one transcript line.
void SimLogger::Drop(size_t count) {
    if (dropped_.empty())
        droppedAt_ = inputAt_[0];
    dropped_.insert(dropped_.end(), input_.begin(), input_.begin() + count);
    Consume(count);
}

void SimLogger::Consume(size_t count) {
    input_.erase(input_.begin(), input_.begin() + count);
    inputAt_.erase(inputAt_.begin(), inputAt_.begin() + count);
}

// One RX line, stamped with the first dropped byte's arrival, lists the bytes and the reason; an
// empty buffer writes nothing.
void SimLogger::FlushDropped(const char* why) {
    if (dropped_.empty())
        return;
    if (transcript_)
        transcript_->Add(droppedAt_, "RX",
                         "ignored " + HexBytes(dropped_.data(), dropped_.size()) + "  (" + why +
                             ")");
    dropped_.clear();
}

// Each pass consumes or drops at least one byte, stops on an incomplete frame or line, or ends
// because the mode turned deaf. A colon starts a record line only in the bootloader; a zero byte
// or one with the top bit set may start a frame; any other byte is dropped alone.
void SimLogger::Parse(SimMicros at) {
    while (!input_.empty() &&
           (mode_ == LoggerMode::Application || mode_ == LoggerMode::Bootloader)) {
        const uint8_t b0 = input_[0];
        bool progress;
        if (b0 == ':' && mode_ == LoggerMode::Bootloader)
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
    // While part of a frame or line is pending, dropped bytes wait, so garbage before it is
    // reported in one piece.
    if (!input_.empty())
        return; // the rest of a frame or line is still on its way
    FlushDropped("not a frame or record");
}

// Returns false while the frame is incomplete.
bool SimLogger::ParseFrame(SimMicros at) {
    if (input_.size() < kFrameSize)
        return false;
    uint8_t f[kFrameSize];
    std::copy(input_.begin(), input_.begin() + kFrameSize, f);
    const SimMicros start = inputAt_[0];
    // A wake frame is consumed whole and unanswered; with strayBytes, garbage follows 30 ms later
    // while the updater pauses. A zero first byte with any other byte nonzero fails the top-bit
    // test below and slides by one.
    if (IsZero(f)) {
        FlushDropped("not a frame or record");
        Consume(kFrameSize);
        if (transcript_)
            transcript_->AddFrame(at, "RX", f, kFrameSize, "wake, ignored");
        if (config_.strayBytes)
            QueueStray(at + kStrayAfterWake);
        return true;
    }
    if (!(f[0] & 0x80) || !CrcValid(f)) {
        // Not a frame at this position: slide by one so a frame behind garbage is still found.
        Drop(1);
        return true;
    }
    FlushDropped("not a frame or record");
    Consume(kFrameSize);
    // start is the arrival of the frame's first byte, from which late replies are timed.
    if (mode_ == LoggerMode::Application)
        HandleAppFrame(f, start, at);
    else
        HandleBootFrame(f, start, at);
    return true;
}

// A line is a colon, two hex digits giving the data count N, and the rest, 2N+11 characters in
// all: N 64 gives 139, N 1 gives 13. A count above 64 or a non-hex digit means no line starts
// here, so only the colon is dropped.
bool SimLogger::ParseLine(SimMicros at) {
    if (input_.size() < 3)
        return false;
    uint8_t hi, lo;
    if (!HexDigitValue(static_cast<char>(input_[1]), hi) ||
        !HexDigitValue(static_cast<char>(input_[2]), lo) || hi * 16 + lo > 64) {
        Drop(1);
        return true;
    }
    const size_t length = 2 * (hi * 16 + lo) + 11;
    if (input_.size() < length)
        return false;
    const std::string line(input_.begin(), input_.begin() + length);
    const SimMicros start = inputAt_[0];
    HexCodec codec;
    codec.line = line;
    if (!codec.Decode()) {
        // A line the bootloader cannot read gets no answer. Another line may begin inside it.
        size_t next = line.find(':', 1);
        if (next == std::string::npos)
            next = length;
        FlushDropped("not a frame or record");
        if (transcript_)
            transcript_->Add(at, "RX", "line " + line.substr(0, next) + "  (invalid, ignored)");
        // Consuming only up to the next colon lets that colon be tried as the start of a line;
        // without one the whole length goes.
        Consume(next);
        return true;
    }
    FlushDropped("not a frame or record");
    Consume(length);
    if (transcript_)
        transcript_->Add(at, "RX", "line " + line);
    HandleLine(line, start, at);
    return true;
}

// Frames are matched on the command without its top bit and on exact sub-bytes; a wrong guard
// pair, a stray nonzero byte, or an erase or poll outside an active format falls through to the
// last note and gets no reply.
void SimLogger::HandleAppFrame(const uint8_t* f, SimMicros start, SimMicros at) {
    const uint8_t cmd = f[0] & 0x7F;
    const std::string desc = Describe(f);
    auto note = [&](const char* what) {
        if (transcript_)
            transcript_->Add(at, "RX", "frame " + desc + "  (" + what + ")");
    };
    if (cmd == kCmdIdentity) {
        note("identity");
        const uint8_t body[7] = {f[0],
                                 0,
                                 static_cast<uint8_t>(appClass_ >> 8),
                                 static_cast<uint8_t>(appClass_ & 0xFF),
                                 static_cast<uint8_t>(appVersion_ >> 8),
                                 static_cast<uint8_t>(appVersion_ & 0xFF),
                                 0};
        // Completion needs an unspoiled reply after an end of programming that followed a start; a
        // faulted identity leaves it for the updater's retry.
        if (ReplyFrame(RequestKind::Identity, body, start, at) && restartAfterUpdate_) {
            updateCompleted_ = true;
            Note(at, "update completed: identity answered after the restart");
        }
        return;
    }
    // The guard pair sits in bytes 2-3 here, in bytes 3-4 of the close frame, and reversed in
    // bytes 5-6 of the erase frame.
    if (cmd == kCmdMode && f[1] == kSubEnterBootloader && f[2] == kGuardByteA &&
        f[3] == kGuardByteB && f[4] == 0 && f[5] == 0 && f[6] == 0) {
        if (config_.stayInApp) {
            note("bootloader entry, ignored: stays in application");
            return;
        }
        note("bootloader entry");
        EnterDeafMode(LoggerMode::BootStarting, at + config_.bootDelayMs * kMicrosPerMs, at);
        return;
    }
    if (cmd == kCmdMode && f[1] == kSubCloseFormat && f[2] == 0 && f[3] == kGuardByteA &&
        f[4] == kGuardByteB && f[5] == 0 && f[6] == 0) {
        note("format closed");
        formatClosed_ = true;
        if (config_.strayBytes)
            QueueStray(at + kStrayInLongPause);
        return;
    }
    const bool plain = f[2] == 0 && f[3] == 0 && f[4] == 0 && f[5] == 0 && f[6] == 0;
    if (cmd == kCmdFormat && f[1] == kSubFormatStart && plain) {
        note("format start");
        // A new format start clears the flags and erase bookkeeping of any earlier format;
        // formatActive_ gates erase and poll frames.
        formatActive_ = true;
        formatEnded_ = formatClosed_ = false;
        eraseBlock_ = -1;
        erased_.clear();
        const uint8_t body[7] = {f[0], 0, 1, 0, 0, 0, 0};
        ReplyFrame(RequestKind::FormatStart, body, start, at);
        return;
    }
    // Little-endian in bytes 3-4: 0x05 then 0x01 give block 0x0105, that is 261.
    const uint16_t block = static_cast<uint16_t>(f[3] | (f[4] << 8));
    if (cmd == kCmdFormat && f[1] == kSubEraseBlock && f[2] == 0 && f[5] == kGuardByteB &&
        f[6] == kGuardByteA && block < kFormatBlockCount && formatActive_) {
        note("erase block");
        eraseBlock_ = block;
        // Polls are counted from the latest erase, so AnswerPoll judges only this block.
        pollsSinceErase_ = 0;
        if (erased_.empty() || erased_.back() != block)
            erased_.push_back(block); // a retry erases the same block again
        const uint8_t body[7] = {f[0], 0, 6, f[3], f[4], 0, 0};
        ReplyFrame(RequestKind::Erase, body, start, at);
        return;
    }
    if (cmd == kCmdFormat && f[1] == kSubStatusPoll && plain && formatActive_) {
        note("status poll");
        AnswerPoll(start, at);
        return;
    }
    // A retried format end (its reply was lost) is answered again.
    if (cmd == kCmdFormat && f[1] == kSubFormatEnd && plain && (formatActive_ || formatEnded_)) {
        note("format end");
        formatActive_ = false;
        formatEnded_ = true;
        const uint8_t body[7] = {f[0], 0, 2, 0, 0, 0, 0};
        ReplyFrame(RequestKind::FormatEnd, body, start, at);
        return;
    }
    note("not understood, ignored");
}

// Before any erase in this format, done is reported at once. Otherwise the polls since the last
// erase are compared with the block's blockDoneAtPoll entry or else formatPolls, and a block in
// blocksNeverDone stays not done. Example: formatPolls 3 gives not done at polls 1 and 2, done
// from poll 3. Garbage is timed from the end of the 8-character reply plus 30 ms.
void SimLogger::AnswerPoll(SimMicros start, SimMicros at) {
    bool done = true;
    if (eraseBlock_ >= 0) {
        const uint16_t block = static_cast<uint16_t>(eraseBlock_);
        ++pollsSinceErase_;
        int32_t needed = config_.formatPolls;
        if (auto it = config_.blockDoneAtPoll.find(block); it != config_.blockDoneAtPoll.end())
            needed = it->second;
        done = !config_.blocksNeverDone.count(block) && pollsSinceErase_ >= needed;
    }
    // Byte 1 carries the result, 0x80 done and 0x00 not; the first byte is fixed rather than
    // copied from the request.
    const uint8_t body[7] = {0x8A, static_cast<uint8_t>(done ? 0x80 : 0x00), 3, 0, 0, 0, 0};
    ReplyFrame(RequestKind::Poll, body, start, at);
    // The updater pauses 100 ms after a block that is not done yet.
    if (!done && config_.strayBytes)
        QueueStray(at + kFrameSize * config_.CharMicros() + kStrayAfterWake);
}

// The bootloader answers only the identity frame, with the bootloader's class and version; any
// other valid frame is noted and ignored.
void SimLogger::HandleBootFrame(const uint8_t* f, SimMicros start, SimMicros at) {
    const std::string desc = Describe(f);
    if ((f[0] & 0x7F) != 1) {
        if (transcript_)
            transcript_->Add(at, "RX", "frame " + desc + "  (not understood, ignored)");
        return;
    }
    if (transcript_)
        transcript_->Add(at, "RX", "frame " + desc + "  (identity)");
    const uint8_t body[7] = {f[0],
                             0,
                             static_cast<uint8_t>(config_.blClass >> 8),
                             static_cast<uint8_t>(config_.blClass & 0xFF),
                             static_cast<uint8_t>(config_.blVersion >> 8),
                             static_cast<uint8_t>(config_.blVersion & 0xFF),
                             0};
    ReplyFrame(RequestKind::Identity, body, start, at);
}

// ParseLine has already decoded this line successfully, so the result is not checked again. The
// address sits in record bytes 1-2, high byte first as ReplyRecord writes it. Platform and
// class-read queries are answered only by a generation with PlatformAndClassRead; start and end
// are the generation's own request codes.
void SimLogger::HandleLine(const std::string& line, SimMicros start, SimMicros at) {
    HexCodec codec;
    codec.line = line;
    codec.Decode();
    const uint8_t* r = codec.record;
    const uint8_t count = r[0], type = r[3];
    const uint16_t address = MakeWord(r[1], r[2]);
    const BootloaderGeneration& generation = Generation();
    const bool hasQueries = generation.queries == BoardQueries::PlatformAndClassRead;

    if (count == kDataRecordCount && type == kRecordTypeData) {
        HandleDataRecord(line, start, at);
        return;
    }
    if (count == 1 && type == kRecordTypeRequest) {
        const uint8_t request = r[4];
        if (request == kReqPlatform && hasQueries) {
            const uint8_t data[6] = {static_cast<uint8_t>(config_.platform >> 8),
                                     static_cast<uint8_t>(config_.platform & 0xFF),
                                     static_cast<uint8_t>(config_.print >> 8),
                                     static_cast<uint8_t>(config_.print & 0xFF),
                                     static_cast<uint8_t>(config_.info >> 8),
                                     static_cast<uint8_t>(config_.info & 0xFF)};
            ReplyRecord(RequestKind::Platform, 0, data, 6, start, at);
            return;
        }
        if (request == kReqClassRead && hasQueries) {
            uint8_t data[64];
            // The record address is scaled by the generation's address unit: unit 2 and address
            // 0x1000 read bytes 0x2000 to 0x203F, wrapping at the flash size.
            const uint32_t from = RecordByteAddress(address);
            for (uint32_t i = 0; i < 64; ++i)
                data[i] = flash_.Read(from + i);
            ReplyRecord(RequestKind::ClassRead, address, data, 64, start, at);
            return;
        }
        if (request == generation.startRequest) {
            // Also after a run that broke off without ending programming: the updater's repeat
            // programs the whole image again, and only that pass counts.
            flash_.BeginSession();
            programming_ = true;
            Note(at, "programming started");
            const uint8_t data[1] = {request};
            ReplyRecord(RequestKind::Start, 0, data, 1, start, at);
            return;
        }
        if (request == generation.endRequest) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "programming ended after %zu records, restarting",
                          flash_.Records().size());
            Note(at, buf);
            // Only an end that follows a start arms the completion check on the next identity
            // after the restart.
            restartAfterUpdate_ = programming_;
            programming_ = false;
            EnterDeafMode(LoggerMode::Restarting, at + config_.restartDelayMs * kMicrosPerMs, at);
            if (config_.strayBytes)
                QueueStray(at + kStrayInLongPause);
            return;
        }
    }
    Note(at, "record not understood, ignored");
}

// index is the record's 0-based place in the session, and a retry of the last stored line keeps
// its place: with 5 records stored, a new line gets 5 and a resend of the fifth gets 4.
void SimLogger::HandleDataRecord(const std::string& line, SimMicros start, SimMicros at) {
    if (!programming_) {
        Note(at, "data record outside programming, ignored");
        return;
    }
    const bool retry = !flash_.Records().empty() && flash_.Records().back() == line;
    const int32_t index = static_cast<int32_t>(flash_.Records().size()) - (retry ? 1 : 0);
    // The hang-up comes before writing or answering; HungUp then makes Receive ignore every later
    // byte.
    if (index == config_.hangupAfterRecords) {
        Note(at, "hanging up");
        mode_ = LoggerMode::HungUp;
        return;
    }
    HexCodec codec;
    codec.line = line;
    codec.Decode();
    // The 64 data bytes land at the scaled record address, then the line joins the session list
    // unless it repeats the last one.
    flash_.Write(RecordByteAddress(MakeWord(codec.record[1], codec.record[2])), codec.record + 4,
                 64);
    flash_.AddRecord(line);

    std::string echo = line;
    if (index == config_.wrongEchoAlways || (index == config_.wrongEcho && !wrongEchoDone_)) {
        wrongEchoDone_ = true;
        codec.record[4] ^= 0x01; // a flipped bit that still passes the checksum
        codec.Encode();
        echo = codec.line;
        Note(at, "echo of record " + std::to_string(index) + " spoiled");
    }
    Reply(RequestKind::Record, SimOutput::Line, std::vector<uint8_t>(echo.begin(), echo.end()),
          start, at);
}

bool SimLogger::ReplyFrame(RequestKind req, const uint8_t (&body)[7], SimMicros start,
                           SimMicros at) {
    std::vector<uint8_t> bytes(body, body + 7);
    bytes.push_back(Crc8(body, 7));
    return Reply(req, SimOutput::Frame, std::move(bytes), start, at);
}

bool SimLogger::ReplyRecord(RequestKind req, uint16_t address, const uint8_t* data, uint8_t count,
                            SimMicros start, SimMicros at) {
    HexCodec codec;
    codec.record[0] = count;
    codec.record[1] = static_cast<uint8_t>(address >> 8);
    codec.record[2] = static_cast<uint8_t>(address & 0xFF);
    codec.record[3] = 5;
    std::copy(data, data + count, codec.record + 4);
    codec.Encode();
    return Reply(req, SimOutput::Line, std::vector<uint8_t>(codec.line.begin(), codec.line.end()),
                 start, at);
}

// tries_ counts every reply attempt per request kind, faulted or not, so a fault count K hits
// attempts 1 to K and later ones go out clean. No reply queues nothing; the late, short and
// bad-check faults may combine on one reply.
bool SimLogger::Reply(RequestKind req, SimOutput::Kind kind, std::vector<uint8_t> bytes,
                      SimMicros start, SimMicros at) {
    const int32_t attempt = ++tries_[static_cast<int>(req)];
    auto hits = [&](FaultKind f) { return attempt <= config_.Fault(f, req); };
    const std::string which = std::string(RequestName(req)) + " try " + std::to_string(attempt);
    SimOutput out;
    out.kind = kind;
    out.notBefore = at;
    if (hits(FaultKind::NoReply)) {
        Note(at, "no reply to " + which);
        return false;
    }
    bool spoiled = false;
    if (hits(FaultKind::LateReply)) {
        // Complete only after the updater's read time-out: 200 ms plus 1 ms per character,
        // counted from when the request began to arrive.
        const SimMicros timeout = (200 + static_cast<SimMicros>(bytes.size())) * kMicrosPerMs;
        out.notBefore =
            std::max(at, start + timeout + kLateMargin -
                             static_cast<SimMicros>(bytes.size()) * config_.CharMicros());
        Note(at, "late reply to " + which);
        spoiled = true;
    }
    if (hits(FaultKind::ShortReply)) {
        bytes.pop_back();
        Note(at, "short reply to " + which);
        spoiled = true;
    }
    if (hits(FaultKind::BadCrc) && !bytes.empty()) {
        if (kind == SimOutput::Frame) {
            // A frame gets the low bit of its CRC byte flipped; a line gets its last character, a
            // checksum digit, changed.
            bytes.back() = static_cast<uint8_t>(bytes.back() ^ 0x01);
        } else {
            uint8_t v = 0;
            HexDigitValue(static_cast<char>(bytes.back()), v);
            bytes.back() = static_cast<uint8_t>(HexDigitChar(v + 1));
        }
        Note(at, "bad check of reply to " + which);
        spoiled = true;
    }
    out.bytes = std::move(bytes);
    output_.push_back(std::move(out));
    // A spoiled reply still goes out but reports false, so callers count nothing on it.
    return !spoiled;
}

void SimLogger::QueueStray(SimMicros notBefore) {
    SimOutput out;
    out.kind = SimOutput::Stray;
    out.notBefore = notBefore;
    out.bytes.assign(std::begin(kStrayBytes), std::end(kStrayBytes));
    output_.push_back(std::move(out));
}

} // namespace klx::sim
