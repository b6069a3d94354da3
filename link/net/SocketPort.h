#pragma once
// "socket://HOST:PORT": the logger's bytes over a plain TCP connection to a device server. Line
// settings and modem lines are the device server's business.

#include "link/Port.h"
#include "link/net/Resolver.h"
#include "link/net/TcpStream.h"

#include <memory>
#include <string>

namespace klx {

// A device server whose serial port another client holds takes the connection and closes it at
// once, often after a line of its own: an open looks for that this long (two round trips and
// this slack, at most the cap) before it counts the port as open. The slack leaves a busy
// server's accept and close time to come.
inline constexpr int32_t kRefusalLookSlackMs = 50;
inline constexpr int32_t kMaxRefusalLookMs = 250;

class SocketPort : public Port {
public:
    // stop is the run's Cancel, looked at by every call that waits.
    // events hears of its purges.
    SocketPort(std::unique_ptr<TcpStream> stream, int32_t roundTripMs, std::stop_token stop = {},
               const PortEvents& events = {});

    // Waits for a refusal as above: NetError::ServerRefused when the server closes, Cancelled
    // when stop is requested; what arrives meanwhile is dropped and counted.
    std::error_code LookForRefusal();

    // Succeeds while the connection is up.
    std::error_code ClearErrors() override;
    // Drops what has arrived and has not been read; nothing waits for it. NetError::DataFlood
    // when the server keeps sending beyond kMaxPurgeBytes or kMaxPurgeMs.
    std::error_code Purge() override;
    std::error_code Write(const uint8_t* data, uint32_t count, uint32_t& written) override;
    // Waits ReadDeadlineMs plus ReadMarginMs of the round trip measured at connect, or until
    // Cancel is requested.
    std::error_code Read(uint8_t* data, uint32_t count, uint32_t& read) override;
    std::vector<PortRemark> Remarks() const override;

    // Bytes that came before the port was open, dropped.
    uint64_t DroppedBeforeOpen() const { return droppedBeforeOpen_; }

private:
    std::unique_ptr<TcpStream> stream_;
    int32_t roundTripMs_;
    std::stop_token stop_;
    PortEvents events_;
    uint64_t droppedBeforeOpen_ = 0;
};

// Opens "socket://HOST:PORT" (baud is the device server's business).
std::unique_ptr<Port> OpenSocketPort(const std::string& name, std::stop_token stop,
                                     Resolver& resolver, std::error_code& why,
                                     const PortEvents& events = {});

} // namespace klx
