/*
 * Turns a network port name into a connected TCP stream by parsing the address, resolving the host
 * and trying its addresses in turn, stopping at the first error or a Cancel. The handshake time of
 * the connect becomes the connection's round trip, which ReadMarginMs turns into the extra wait of
 * each read.
 */
#include "link/net/NetConnect.h"

#include "link/PortError.h"
#include "link/net/NetAddress.h"

#include <algorithm>

namespace klx {

// Example: a 300 ms round trip gives min(2 × 300, 1000) = 600 ms, a 700 ms one is capped at 1000,
// and a negative one counts as 0.
int32_t ReadMarginMs(int32_t roundTripMs) {
    return std::min(kRoundTripsPerRead * std::max(roundTripMs, 0), kMaxRoundTripMarginMs);
}

int32_t RoundTripMs(NetClock::duration roundTrip) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(roundTrip).count();
    return static_cast<int32_t>(std::clamp<int64_t>(ms, 1, INT32_MAX));
}

NetConnection ConnectNetPort(const std::string& name, Resolver& resolver, std::stop_token stop,
                             std::error_code& why, const PortEvents& events) {
    why.clear();
    const int64_t startMs = events.NowMs();
    const NetAddress address = ParseNetAddress(name, why);
    if (why)
        return {};
    std::vector<SocketAddress> addresses;
    why = resolver.Resolve(address.host, address.port, stop, addresses);
    if (why)
        return {};
    // A Cancel that the resolver did not report still ends the open before any connect is tried.
    if (stop.stop_requested()) {
        why = PortError::Cancelled;
        return {};
    }
    NetClock::duration handshake{};
    NetConnection connection;
    SocketAddress connected;
    connection.stream = ConnectTcp(addresses, kConnectTimeoutMs, stop, handshake, why, &connected);
    if (connection.stream) {
        connection.roundTripMs = RoundTripMs(handshake);
        if (events.On())
            events.Report(ConnectEvent{SocketAddressText(connected), events.NowMs() - startMs,
                                       connection.roundTripMs});
    }
    return connection;
}

} // namespace klx
