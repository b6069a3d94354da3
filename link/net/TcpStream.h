#pragma once
// A connected TCP socket, the part of a network port that differs per operating system. The
// ports themselves (raw and RFC 2217) are shared code over this.

#include "link/net/Resolver.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <system_error>
#include <vector>

namespace klx {

using NetClock = std::chrono::steady_clock;

// A connection not accepted within this fails with NetError::ConnectTimedOut.
inline constexpr int32_t kConnectTimeoutMs = 5000;
// Cancel is looked at at least this often while connecting.
inline constexpr int32_t kConnectCancelPollMs = 50;

class TcpStream {
public:
    virtual ~TcpStream() = default;
    TcpStream() = default;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    // Hands bytes to the system until all are taken or deadline has passed; sent says how many
    // were taken. A connection the far end has dropped is an error, never a signal.
    virtual std::error_code Send(const uint8_t* data, uint32_t count, NetClock::time_point deadline,
                                 uint32_t& sent) = 0;
    // Waits up to waitMs (0: not at all) for bytes to arrive, then takes up to max of what has
    // arrived; got 0 when nothing came. PortError::HungUp when the far end closed.
    virtual std::error_code Receive(uint8_t* data, uint32_t max, int32_t waitMs, uint32_t& got) = 0;
    // Whether the connection is still up, without taking any byte.
    virtual std::error_code Check() = 0;
};

// Connects to the addresses in turn, within timeoutMs for all together, Cancel looked at every
// kConnectCancelPollMs (why is then PortError::Cancelled). Nagle's delay is switched off. On
// success handshake is the time the accepted connection took: a round trip. On failure why is
// the system's reason of the last address tried.
std::unique_ptr<TcpStream> ConnectTcp(const std::vector<SocketAddress>& addresses,
                                      int32_t timeoutMs, std::stop_token stop,
                                      NetClock::duration& handshake, std::error_code& why);

} // namespace klx
