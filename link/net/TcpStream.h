#pragma once
// A connected TCP socket. The ports themselves (raw and RFC 2217) are shared code over
// TcpStream; so are its deadline loops and the connect over several addresses. Only the
// system calls under them (TcpSocket) differ per operating system.

#include "link/net/Resolver.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

namespace klx {

using NetClock = std::chrono::steady_clock;

// No address accepted within this, all together: NetError::ConnectTimedOut.
inline constexpr int32_t kConnectTimeoutMs = 5000;
// Cancel is looked at at least this often while connecting.
inline constexpr int32_t kConnectCancelPollMs = 50;
// The next address is tried when the ones before have not answered within this (a staggered
// race: a silent address costs this much, not the whole connect time).
inline constexpr int32_t kConnectStaggerMs = 250;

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

// One non-blocking TCP socket of the operating system: each call returns at once, and says
// "not now" as a count of 0 without an error.
class TcpSocket {
public:
    virtual ~TcpSocket() = default;
    TcpSocket() = default;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Whether a connect begun on it has ended: false while it goes on; true with why clear when
    // it is connected (Nagle's delay then off), with the system's reason when it failed.
    virtual bool ConnectEnded(std::error_code& why) = 0;
    // What the system takes now of count bytes.
    virtual std::error_code SendSome(const uint8_t* data, uint32_t count, uint32_t& sent) = 0;
    // What has arrived, up to max; PortError::HungUp when the far end closed.
    virtual std::error_code ReceiveSome(uint8_t* data, uint32_t max, uint32_t& got) = 0;
    // Waits up to ms for room to send (toSend) or for bytes (or an end) to take.
    virtual std::error_code Wait(bool toSend, int32_t ms) = 0;
    // Whether the connection is still up, without taking any byte.
    virtual std::error_code Check() = 0;
};

// Per operating system: a socket for the address's family with its connect begun; nothing
// and the system's reason when it could not even begin (no route, no such family).
std::unique_ptr<TcpSocket> BeginConnect(const SocketAddress& address, std::error_code& why);
// Per operating system: waits up to ms until one of the connects has ended; which did is
// asked of each with ConnectEnded.
std::error_code WaitForConnects(const std::vector<TcpSocket*>& connecting, int32_t ms);

// The stream over a connected socket (shared: the deadline loops).
std::unique_ptr<TcpStream> MakeTcpStream(std::unique_ptr<TcpSocket> socket);

// Connects to one of the addresses within timeoutMs for all together, as a staggered race:
// the addresses are taken with their families interleaved, a new one starts every
// kConnectStaggerMs or as soon as the one before fails, and the first accepted connection wins
// (the others are closed). Cancel is looked at every kConnectCancelPollMs (why is then
// PortError::Cancelled). On success handshake is the time the winner took: a round trip. On
// failure why is NetError::ConnectTimedOut when an address was still silent at the end, else
// the system's reason of the last address that failed.
// connected, when given, receives the address that won.
std::unique_ptr<TcpStream> ConnectTcp(const std::vector<SocketAddress>& addresses,
                                      int32_t timeoutMs, std::stop_token stop,
                                      NetClock::duration& handshake, std::error_code& why,
                                      SocketAddress* connected = nullptr);

// Per operating system: the address as numbers, "127.0.0.1:4001" or "[::1]:4001", without a
// lookup; "?" for an address of another family.
std::string SocketAddressText(const SocketAddress& address);

// The addresses in the order they are tried: families interleaved, each family's own order
// kept, the first address's family first.
std::vector<SocketAddress> InterleaveFamilies(const std::vector<SocketAddress>& addresses);

} // namespace klx
