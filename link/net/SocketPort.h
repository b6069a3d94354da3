#pragma once
// "socket://HOST:PORT": the logger's bytes over a plain TCP connection to a device server. Line
// settings and modem lines are the device server's business.

#include "link/Port.h"
#include "link/net/Resolver.h"
#include "link/net/TcpStream.h"

#include <memory>
#include <string>

namespace klx {

class SocketPort : public Port {
public:
    SocketPort(std::unique_ptr<TcpStream> stream, int32_t roundTripMs);

    // Succeeds while the connection is up.
    std::error_code ClearErrors() override;
    // Drops what has arrived and has not been read; nothing waits for it.
    std::error_code Purge() override;
    std::error_code Write(const uint8_t* data, uint32_t count, uint32_t& written) override;
    // Waits ReadDeadlineMs plus ReadMarginMs of the round trip measured at connect.
    std::error_code Read(uint8_t* data, uint32_t count, uint32_t& read) override;
    std::vector<PortRemark> Remarks() const override;

private:
    std::unique_ptr<TcpStream> stream_;
    int32_t roundTripMs_;
};

// Opens "socket://HOST:PORT" (baud is the device server's business).
std::unique_ptr<Port> OpenSocketPort(const std::string& name, std::stop_token stop,
                                     Resolver& resolver, std::error_code& why);

} // namespace klx
