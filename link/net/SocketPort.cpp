#include "link/net/SocketPort.h"

#include "link/net/NetConnect.h"

#include <array>

namespace klx {

SocketPort::SocketPort(std::unique_ptr<TcpStream> stream, int32_t roundTripMs)
    : stream_(std::move(stream)), roundTripMs_(roundTripMs) {}

std::error_code SocketPort::ClearErrors() {
    return stream_->Check();
}

std::error_code SocketPort::Purge() {
    std::array<uint8_t, 512> dropped;
    for (;;) {
        uint32_t got = 0;
        if (const std::error_code e = stream_->Receive(dropped.data(), dropped.size(), 0, got))
            return e;
        if (got == 0)
            return {};
    }
}

std::error_code SocketPort::Write(const uint8_t* data, uint32_t count, uint32_t& written) {
    const auto deadline = NetClock::now() + std::chrono::milliseconds(WriteDeadlineMs(count));
    return stream_->Send(data, count, deadline, written);
}

std::error_code SocketPort::Read(uint8_t* data, uint32_t count, uint32_t& read) {
    read = 0;
    const auto deadline = NetClock::now() + std::chrono::milliseconds(ReadDeadlineMs(count) +
                                                                      ReadMarginMs(roundTripMs_));
    while (read < count) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - NetClock::now());
        if (left.count() <= 0)
            break;
        uint32_t got = 0;
        if (const std::error_code e = stream_->Receive(data + read, count - read,
                                                       static_cast<int32_t>(left.count()), got))
            return e;
        read += got;
    }
    return {};
}

std::vector<PortRemark> SocketPort::Remarks() const {
    return {{PortRemarkKind::RoundTripMs, roundTripMs_}};
}

std::unique_ptr<Port> OpenSocketPort(const std::string& name, std::stop_token stop,
                                     Resolver& resolver, std::error_code& why) {
    NetConnection connection = ConnectNetPort(name, resolver, stop, why);
    if (!connection.stream)
        return nullptr;
    return std::make_unique<SocketPort>(std::move(connection.stream), connection.roundTripMs);
}

} // namespace klx
