#include "link/net/NetConnect.h"

#include "link/PortError.h"
#include "link/net/NetAddress.h"

#include <algorithm>

namespace klx {

int32_t ReadMarginMs(int32_t roundTripMs) {
    return std::min(kRoundTripsPerRead * std::max(roundTripMs, 0), kMaxRoundTripMarginMs);
}

int32_t RoundTripMs(NetClock::duration roundTrip) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(roundTrip).count();
    return static_cast<int32_t>(std::clamp<int64_t>(ms, 1, INT32_MAX));
}

NetConnection ConnectNetPort(const std::string& name, Resolver& resolver, std::stop_token stop,
                             std::error_code& why) {
    why.clear();
    const NetAddress address = ParseNetAddress(name, why);
    if (why)
        return {};
    std::vector<SocketAddress> addresses;
    why = resolver.Resolve(address.host, address.port, stop, addresses);
    if (why)
        return {};
    if (stop.stop_requested()) {
        why = PortError::Cancelled;
        return {};
    }
    NetClock::duration handshake{};
    NetConnection connection;
    connection.stream = ConnectTcp(addresses, kConnectTimeoutMs, stop, handshake, why);
    if (connection.stream)
        connection.roundTripMs = RoundTripMs(handshake);
    return connection;
}

} // namespace klx
