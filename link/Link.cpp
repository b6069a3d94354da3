#include "link/Link.h"

#include "link/Failure.h"
#include "protocol/HexRecord.h"

#include <utility>

namespace klx {

Link::Link(PortOpener& ports, Clock& clock, WireTap* tap, std::stop_token stop, PortEvents events)
    : ports_(ports), clock_(clock), tap_(tap), stop_(std::move(stop)), events_(events) {}

Link::~Link() {
    Close();
}

bool Link::Open(const std::string& port, std::error_code* why) {
    Close();
    std::error_code reason;
    const int64_t startMs = events_.NowMs();
    port_ = ports_.OpenReporting(port, kBaudRate, stop_, events_, reason);
    events_.Report(OpenEvent{port, events_.NowMs() - startMs, port_ ? std::error_code() : reason});
    if (why)
        *why = reason;
    return port_ != nullptr;
}

void Link::Close() noexcept {
    // A port's destructor closes it and cannot throw: closing is the last word on the port.
    if (!port_)
        return;
    port_.reset();
    events_.Report(CloseEvent{});
}

void Link::Pause(int32_t ms) {
    clock_.SleepMs(ms, stop_);
}

template <class Attempt> auto Link::WithTries(Attempt&& attempt) -> decltype(attempt()) {
    for (int tryNumber = 1; tryNumber <= kExchangeTries; ++tryNumber) {
        if (stop_.stop_requested())
            throw RunFailure(FailureCode::Cancelled);
        if (auto reply = attempt())
            return reply;
        if (tryNumber < kExchangeTries) {
            events_.Report(RetryEvent{tryNumber + 1, kRetryPauseMs});
            Pause(kRetryPauseMs);
        }
    }
    return std::nullopt;
}

Frame Link::Command(uint8_t command, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t p4, uint8_t p5,
                    uint8_t p6) {
    const Frame frame = MakeCommandFrame(command, p1, p2, p3, p4, p5, p6);
    if (auto reply = WithTries([&] { return TryFrame(frame, true); }))
        return *reply;
    throw RunFailure(FailureCode::Communication);
}

void Link::Send(uint8_t command, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t p4, uint8_t p5,
                uint8_t p6) {
    const Frame frame = MakeCommandFrame(command, p1, p2, p3, p4, p5, p6);
    if (!WithTries([&] { return TryFrame(frame, false); }))
        throw RunFailure(FailureCode::Communication);
}

std::optional<std::string> Link::ExchangeLine(const std::string& line, uint8_t replyCount,
                                              bool strict) {
    if (auto reply = WithTries([&] { return TryLine(line, replyCount); }))
        return reply;
    if (strict)
        throw RunFailure(FailureCode::Communication);
    return std::nullopt;
}

void Link::PrepareTry() {
    // A link without an open port fails where a closed port would.
    if (!port_)
        throw RunFailure(FailureCode::PortIo, "ClearCommError");
    Check(port_->ClearErrors(), "ClearCommError");
    // Whatever arrived since the last try (a late reply included) would be taken for the answer.
    Check(port_->Purge(), "PurgeComm");
}

std::optional<Frame> Link::TryFrame(const Frame& frame, bool expectReply) {
    PrepareTry();
    uint32_t written = 0;
    Check(port_->Write(frame.data(), kFrameSize, written), "WriteFile");
    Show(WireDirection::Sent, WireKind::Frame, frame.data(), written);
    if (written < kFrameSize) {
        NoteShort(DeadlineCall::Write, kFrameSize, written);
        return std::nullopt;
    }
    if (frame == kWakeFrame)
        sentWake_ = true;
    if (!expectReply)
        return Frame{};

    Frame reply{};
    uint32_t read = 0;
    Check(port_->Read(reply.data(), kFrameSize, read), "ReadFile");
    Show(WireDirection::Received, WireKind::Frame, reply.data(), read);
    if (read < kFrameSize)
        NoteShort(DeadlineCall::Read, kFrameSize, read);
    if (read < kFrameSize || !HasValidCrc(reply.data()))
        return std::nullopt;
    // Every reply of the logger differs from its command; the frame itself, or a late copy of
    // the wake frame, is the line sending back what it got, and nothing has answered.
    if (reply == frame || (sentWake_ && reply == kWakeFrame)) {
        heardEcho_ = true;
        return std::nullopt;
    }
    return reply;
}

std::optional<std::string> Link::TryLine(const std::string& line, uint8_t replyCount) {
    PrepareTry();
    // The whole line goes out and the whole reply is awaited: counting them in 8 bits would
    // silently send a cut line for anything longer than 255 characters. For every line this
    // system sends (at most 139 characters, replies of at most 64 data bytes) the counts are the
    // same as 8-bit ones.
    const auto txCount = static_cast<uint32_t>(line.size());
    const uint32_t rxCount = 2u * replyCount + 11u;

    const auto* tx = reinterpret_cast<const uint8_t*>(line.data());
    uint32_t written = 0;
    Check(port_->Write(tx, txCount, written), "WriteFile");
    Show(WireDirection::Sent, WireKind::Line, tx, written);
    if (written < txCount) {
        NoteShort(DeadlineCall::Write, txCount, written);
        throw RunFailure(FailureCode::PortIo, "WriteFile <> txCnt");
    }
    if (replyCount == 0)
        return std::string();

    std::string reply(rxCount, '\0');
    auto* rx = reinterpret_cast<uint8_t*>(reply.data());
    uint32_t read = 0;
    Check(port_->Read(rx, rxCount, read), "ReadFile");
    Show(WireDirection::Received, WireKind::Line, rx, read);
    if (read < rxCount) {
        NoteShort(DeadlineCall::Read, rxCount, read);
        return std::nullopt;
    }
    // Only length and checksum decide; the leading ":" and the fields are the caller's business.
    if (HexTextChecksum(reply.data() + 1, replyCount + 5) != 0)
        return std::nullopt;
    return reply;
}

void Link::Check(std::error_code error, const char* call) const {
    if (!error)
        return;
    // The port is of no more use to this run: the device went, or the connection broke under
    // the call.
    events_.Report(ConnectionLostEvent{error});
    throw RunFailure(FailureCode::PortIo, call);
}

void Link::NoteShort(DeadlineCall call, uint32_t asked, uint32_t done) const {
    events_.Report(DeadlineEvent{call, asked, done});
}

void Link::Show(WireDirection direction, WireKind kind, const uint8_t* data, uint32_t count) const {
    if (tap_)
        tap_->OnWire(direction, kind, data, count);
}

} // namespace klx
