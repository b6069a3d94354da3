#include "link/net/Rfc2217Port.h"

#include "link/Deadline.h"
#include "link/PortError.h"
#include "link/net/NetConnect.h"
#include "link/net/NetError.h"
#include "link/net/NetPortLimits.h"

#include <algorithm>
#include <array>

namespace klx {

namespace {

// Negotiation answers are small; they get the slack of a write.
constexpr int32_t kAnswerSendMs = kWriteSlackMs;

// While the port is being opened, a connection that ends is the server turning us away (a
// device server whose port another client holds says so in a line and closes).
std::error_code WhileOpening(std::error_code e) {
    if (e == PortError::HungUp || e == std::errc::connection_reset || e == std::errc::broken_pipe)
        return NetError::ServerRefused;
    return e;
}

// A COM-PORT value as a number: the baud rate's four bytes, or a setting's one.
uint32_t ValueNumber(const std::vector<uint8_t>& value) {
    uint32_t number = 0;
    for (size_t i = 0; i < value.size() && i < 4; ++i)
        number = (number << 8) | value[i];
    return number;
}

} // namespace

int32_t SetUpAckWaitMs(int32_t roundTripMs) {
    const int64_t wait =
        std::max<int64_t>(kSetUpAckWaitMs, int64_t{kSetUpAckRoundTrips} * std::max(roundTripMs, 0));
    return static_cast<int32_t>(std::min<int64_t>(wait, kMaxSetUpAckWaitMs));
}

Rfc2217Port::Rfc2217Port(std::unique_ptr<TcpStream> stream, int32_t roundTripMs,
                         const PortEvents& events)
    : stream_(std::move(stream)), roundTripMs_(roundTripMs), events_(events) {}

void Rfc2217Port::ReportNegotiations(const std::vector<uint8_t>& bytes, bool sent) const {
    // Our answers are read back from the bytes that go out, so that what the trace shows is what
    // the server was sent, whichever part of the negotiation made it.
    telnet::Decoder decoder;
    std::vector<uint8_t> data;
    std::vector<telnet::Event> events;
    decoder.Feed(bytes.data(), bytes.size(), data, events);
    for (const telnet::Event& event : events)
        if (event.kind == telnet::Event::Kind::Negotiation)
            events_.Report(TelnetEvent{sent, event.verb, event.option});
}

std::error_code Rfc2217Port::SendRaw(const std::vector<uint8_t>& bytes) {
    uint32_t sent = 0;
    const auto deadline = NetClock::now() + std::chrono::milliseconds(kAnswerSendMs);
    if (const std::error_code e =
            stream_->Send(bytes.data(), static_cast<uint32_t>(bytes.size()), deadline, sent))
        return e;
    return sent == bytes.size() ? std::error_code() : std::make_error_code(std::errc::timed_out);
}

std::error_code Rfc2217Port::Answer() {
    if (answer_.empty())
        return {};
    std::vector<uint8_t> bytes;
    bytes.swap(answer_);
    if (events_.On())
        ReportNegotiations(bytes, true);
    return SendRaw(bytes);
}

std::error_code Rfc2217Port::Pump(int32_t waitMs, uint32_t* received) {
    std::array<uint8_t, kNetReceiveChunk> raw;
    uint32_t got = 0;
    if (const std::error_code e = stream_->Receive(raw.data(), raw.size(), waitMs, got))
        return e;
    if (received)
        *received = got;
    std::vector<telnet::Event> events;
    decoder_.Feed(raw.data(), got, data_, events);
    if (!open_) {
        // Nobody has asked the logger anything yet: whatever it or the server sent as data is
        // counted and dropped rather than kept for as long as the open takes.
        droppedBeforeOpen_ += data_.size();
        data_.clear();
    }
    for (const telnet::Event& event : events) {
        if (event.kind == telnet::Event::Kind::Negotiation) {
            events_.Report(TelnetEvent{false, event.verb, event.option});
            options_.Receive(event.verb, event.option, answer_);
        } else if (event.kind == telnet::Event::Kind::Subnegotiation &&
                   event.option == telnet::kComPortOption) {
            // Acknowledgements; line and modem state notices are of no use to the update. The
            // purges' acknowledgements, one per exchange, would only swell a trace.
            if (const auto reply = comport::ParseServerReply(event.payload)) {
                if (reply->command != comport::kPurgeData)
                    events_.Report(ComPortEvent{ComPortStep::Acknowledged, reply->command,
                                                ValueNumber(reply->value)});
                if (const auto difference = acks_.Confirm(reply->command, reply->value))
                    differences_.push_back(*difference);
            }
        }
    }
    return Answer();
}

std::error_code Rfc2217Port::Negotiate(int32_t baud, std::stop_token stop) {
    stop_ = std::move(stop);
    const auto start = NetClock::now();
    const auto deadline = start + std::chrono::milliseconds(kNegotiationTimeoutMs);
    options_.Start(answer_);
    if (const std::error_code e = Answer())
        return WhileOpening(e);
    bool heard = false;
    while (!options_.Settled()) {
        if (stop_.stop_requested())
            return PortError::Cancelled;
        const int32_t left = MsLeft(deadline);
        if (left == 0)
            return NetError::NegotiationFailed;
        if (const std::error_code e = Pump(std::min(left, kNetCancelPollMs)))
            return WhileOpening(e);
        if (!heard && options_.LocalEnabled(telnet::kComPortOption)) {
            heard = true;
            // The server's answer to our requests: a round trip that includes the server.
            roundTripMs_ = std::max(roundTripMs_, RoundTripMs(NetClock::now() - start));
        }
    }
    if (!options_.LocalEnabled(telnet::kComPortOption))
        return NetError::ComPortRefused;
    if (const std::error_code e = SetUp(baud))
        return e == PortError::Cancelled ? e : WhileOpening(e);
    open_ = true;
    return {};
}

std::error_code Rfc2217Port::SetUp(int32_t baud) {
    const std::vector<uint8_t> commands = comport::SetUpCommandNumbers();
    const std::vector<std::vector<uint8_t>> values =
        comport::SetUpCommandValues(static_cast<uint32_t>(baud));
    for (size_t i = 0; i < commands.size(); ++i) {
        acks_.Expect(commands[i], values[i]);
        events_.Report(ComPortEvent{ComPortStep::Request, commands[i], ValueNumber(values[i])});
    }
    if (const std::error_code e = SendRaw(comport::SetUpCommands(static_cast<uint32_t>(baud))))
        return e;
    const auto ackDeadline =
        NetClock::now() + std::chrono::milliseconds(SetUpAckWaitMs(roundTripMs_));
    while (!acks_.AllConfirmed()) {
        if (stop_.stop_requested())
            return PortError::Cancelled;
        const int32_t left = MsLeft(ackDeadline);
        if (left == 0)
            break;
        if (const std::error_code e = Pump(std::min(left, kNetCancelPollMs)))
            return e;
    }
    unconfirmed_ = acks_.Unconfirmed();
    // An acknowledgement that comes later is taken and dropped like a purge's.
    acks_ = {};
    bool controlConfirmed = true;
    for (uint8_t command : unconfirmed_) {
        const auto asked = std::find(commands.begin(), commands.end(), command);
        events_.Report(ComPortEvent{ComPortStep::Unacknowledged, command,
                                    ValueNumber(values[asked - commands.begin()])});
        controlConfirmed = controlConfirmed && command != comport::kSetControl;
    }
    // The lines as the server says it set them.
    ModemLinesEvent lines{true, false, controlConfirmed};
    for (const comport::SettingDifference& difference : differences_) {
        if (difference.command != comport::kSetControl)
            continue;
        if (difference.got == comport::kControlDtrOff)
            lines.dtr = false;
        if (difference.got == comport::kControlRtsOn)
            lines.rts = true;
    }
    events_.Report(lines);
    return {};
}

std::error_code Rfc2217Port::ClearErrors() {
    return stream_->Check();
}

std::error_code Rfc2217Port::Purge() {
    std::vector<uint8_t> purge;
    comport::AppendCommand(comport::kPurgeData, {comport::kPurgeReceiveBuffer}, purge);
    if (const std::error_code e = SendRaw(purge))
        return e;
    // Everything already here goes, without waiting for more: the exchange that follows starts
    // on a clean input. A server that sends faster than this drops is not waited out.
    const auto deadline = NetClock::now() + std::chrono::milliseconds(kMaxPurgeMs);
    uint64_t dropped = 0;
    int64_t droppedData = 0; // of the logger's bytes, Telnet aside
    for (;;) {
        droppedData += static_cast<int64_t>(data_.size());
        data_.clear();
        if (stop_.stop_requested())
            return {};
        uint32_t got = 0;
        const int32_t waitMs =
            dropped >= kNetReceiveChunk ? std::min(kFloodGapMs, MsLeft(deadline)) : 0;
        if (const std::error_code e = Pump(waitMs, &got))
            return e;
        if (got == 0)
            break;
        dropped += got;
        if (dropped > kMaxPurgeBytes || MsLeft(deadline) == 0) {
            data_.clear();
            return NetError::DataFlood;
        }
    }
    events_.Report(PurgeEvent{droppedData});
    data_.clear();
    return {};
}

std::error_code Rfc2217Port::Write(const uint8_t* data, uint32_t count, uint32_t& written) {
    written = 0;
    std::vector<uint8_t> escaped;
    escaped.reserve(count + 8);
    telnet::AppendEscaped(data, count, escaped);
    const auto deadline = NetClock::now() + std::chrono::milliseconds(WriteDeadlineMs(count));
    uint32_t sent = 0;
    const std::error_code e =
        stream_->Send(escaped.data(), static_cast<uint32_t>(escaped.size()), deadline, sent);
    // The data bytes whose escaped form went out whole.
    uint32_t taken = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t size = data[i] == telnet::kIac ? 2 : 1;
        if (taken + size > sent)
            break;
        taken += size;
        ++written;
    }
    return e;
}

std::error_code Rfc2217Port::Read(uint8_t* data, uint32_t count, uint32_t& read) {
    read = 0;
    const auto deadline = NetClock::now() + std::chrono::milliseconds(ReadDeadlineMs(count) +
                                                                      ReadMarginMs(roundTripMs_));
    for (;;) {
        const uint32_t take = std::min<uint32_t>(count - read, static_cast<uint32_t>(data_.size()));
        std::copy_n(data_.begin(), take, data + read);
        data_.erase(data_.begin(), data_.begin() + take);
        read += take;
        if (read == count)
            return {};
        const int32_t left = MsLeft(deadline);
        // A cancelled run ends with what has come: the caller sees a short read and the Cancel.
        if (left == 0 || stop_.stop_requested())
            return {};
        if (const std::error_code e = Pump(std::min(left, kNetCancelPollMs)))
            return e;
    }
}

std::vector<PortRemark> Rfc2217Port::Remarks() const {
    std::vector<PortRemark> remarks{{PortRemarkKind::RoundTripMs, roundTripMs_}};
    for (uint8_t command : unconfirmed_)
        remarks.push_back({PortRemarkKind::SettingUnconfirmed, command});
    for (const comport::SettingDifference& difference : differences_)
        remarks.push_back({PortRemarkKind::SettingUnconfirmed, comport::RemarkValue(difference)});
    return remarks;
}

std::unique_ptr<Port> OpenRfc2217Port(const std::string& name, int32_t baud, std::stop_token stop,
                                      Resolver& resolver, std::error_code& why,
                                      const PortEvents& events) {
    NetConnection connection = ConnectNetPort(name, resolver, stop, why, events);
    if (!connection.stream)
        return nullptr;
    auto port =
        std::make_unique<Rfc2217Port>(std::move(connection.stream), connection.roundTripMs, events);
    why = port->Negotiate(baud, std::move(stop));
    if (why)
        return nullptr;
    return port;
}

} // namespace klx
