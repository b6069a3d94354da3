/*
 * Carries the logger's bytes over a plain TCP stream. OpenSocketPort connects, wraps the stream in
 * a SocketPort, and hands the port out only after LookForRefusal has seen the server keep the
 * connection. LookForRefusal and Read receive in slices of at most kNetCancelPollMs, so the stop
 * token kept from the open is seen while they wait. The round trip measured at connect sizes both
 * the refusal look and the read margin.
 */
#include "link/net/SocketPort.h"

#include "link/PortError.h"
#include "link/net/NetConnect.h"
#include "link/net/NetError.h"
#include "link/net/NetPortLimits.h"

#include <algorithm>
#include <array>

namespace klx {

namespace {

// Rounds up and never goes below zero, so 0 means the deadline has passed. With 2.3 ms left it
// returns 3, so a loop does not stop early on a fraction of a millisecond.
int32_t MsLeft(NetClock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - NetClock::now());
    return static_cast<int32_t>(std::max<int64_t>(left.count(), 0));
}

} // namespace

SocketPort::SocketPort(std::unique_ptr<TcpStream> stream, int32_t roundTripMs, std::stop_token stop,
                       const PortEvents& events)
    : stream_(std::move(stream)), roundTripMs_(roundTripMs), stop_(std::move(stop)),
      events_(events) {}

std::error_code SocketPort::LookForRefusal() {
    // A negative round trip counts as 0. With 40 ms the look lasts 2*40+50 = 130 ms; with 150 ms
    // it would be 350 and is cut to 250.
    const int64_t lookMs = std::min<int64_t>(
        kMaxRefusalLookMs, 2 * int64_t{std::max(roundTripMs_, 0)} + kRefusalLookSlackMs);
    const auto deadline = NetClock::now() + std::chrono::milliseconds(lookMs);
    std::array<uint8_t, kNetReceiveChunk> dropped;
    for (;;) {
        if (stop_.stop_requested())
            return PortError::Cancelled;
        const int32_t left = MsLeft(deadline);
        // The window ended with the connection still up, so the port counts as open.
        if (left == 0)
            return {};
        uint32_t got = 0;
        const std::error_code e =
            stream_->Receive(dropped.data(), dropped.size(), std::min(left, kNetCancelPollMs), got);
        // Each way of seeing the server close becomes one refusal, whatever it sent first.
        if (e == PortError::HungUp || e == std::errc::connection_reset ||
            e == std::errc::broken_pipe)
            return NetError::ServerRefused;
        if (e)
            return e;
        // A banner from the server is not logger data; it is only counted.
        droppedBeforeOpen_ += got;
    }
}

std::error_code SocketPort::ClearErrors() {
    return stream_->Check();
}

std::error_code SocketPort::Purge() {
    std::array<uint8_t, kNetReceiveChunk> dropped;
    const auto deadline = NetClock::now() + std::chrono::milliseconds(kMaxPurgeMs);
    uint64_t total = 0;
    for (;;) {
        // A cancelled run goes on to its next check at once; what is left is nobody's now.
        if (stop_.stop_requested())
            return {};
        uint32_t got = 0;
        // Nothing is waited for until a chunk's worth has been dropped, so a quiet line is purged
        // at once. After that, each receive waits up to kFloodGapMs to see whether the server
        // keeps sending.
        const int32_t waitMs =
            total >= kNetReceiveChunk ? std::min(kFloodGapMs, MsLeft(deadline)) : 0;
        if (const std::error_code e = stream_->Receive(dropped.data(), dropped.size(), waitMs, got))
            return e;
        // The first empty receive ends the purge, and the report carries the number of bytes
        // dropped.
        if (got == 0) {
            events_.Report(PurgeEvent{static_cast<int64_t>(total)});
            return {};
        }
        total += got;
        // A server that sends faster than this drops would keep the run here for ever.
        if (total > kMaxPurgeBytes || MsLeft(deadline) == 0)
            return NetError::DataFlood;
    }
}

std::error_code SocketPort::Write(const uint8_t* data, uint32_t count, uint32_t& written) {
    // Send returns no error when the deadline passes, so written may be less than count.
    const auto deadline = NetClock::now() + std::chrono::milliseconds(WriteDeadlineMs(count));
    return stream_->Send(data, count, deadline, written);
}

std::error_code SocketPort::Read(uint8_t* data, uint32_t count, uint32_t& read) {
    read = 0;
    const auto deadline = NetClock::now() + std::chrono::milliseconds(ReadDeadlineMs(count) +
                                                                      ReadMarginMs(roundTripMs_));
    // Reaching count, a Cancel and the deadline all end the loop without an error, so a short read
    // shows only in read. An error is returned with read holding what came before it.
    while (read < count && !stop_.stop_requested()) {
        const int32_t left = MsLeft(deadline);
        if (left == 0)
            break;
        uint32_t got = 0;
        if (const std::error_code e =
                stream_->Receive(data + read, count - read, std::min(left, kNetCancelPollMs), got))
            return e;
        read += got;
    }
    return {};
}

std::vector<PortRemark> SocketPort::Remarks() const {
    return {{PortRemarkKind::RoundTripMs, roundTripMs_}};
}

std::unique_ptr<Port> OpenSocketPort(const std::string& name, std::stop_token stop,
                                     Resolver& resolver, std::error_code& why,
                                     const PortEvents& events) {
    NetConnection connection = ConnectNetPort(name, resolver, stop, why, events);
    if (!connection.stream)
        return nullptr;
    auto port = std::make_unique<SocketPort>(std::move(connection.stream), connection.roundTripMs,
                                             std::move(stop), events);
    // why is overwritten here, so a returned port leaves it clear.
    why = port->LookForRefusal();
    if (why)
        return nullptr;
    return port;
}

} // namespace klx
