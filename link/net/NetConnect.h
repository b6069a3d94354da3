#pragma once
// What both network ports do to open: read the address from the name, look it up, connect.

#include "link/PortEvents.h"
#include "link/net/Resolver.h"
#include "link/net/TcpStream.h"

#include <memory>
#include <stop_token>
#include <string>
#include <system_error>

namespace klx {

// A read waits ReadDeadlineMs plus this many round trips of the connection, so that a reply that
// takes as long to come as the network takes is not cut short; never more than the cap below,
// so that a slow handshake cannot make a lost reply wait for ever.
inline constexpr int32_t kRoundTripsPerRead = 2;
inline constexpr int32_t kMaxRoundTripMarginMs = 1000;

// The extra time of a read on a connection with this round trip.
int32_t ReadMarginMs(int32_t roundTripMs);

// Whole milliseconds of a measured round trip, rounded up: a round trip is never nothing.
int32_t RoundTripMs(NetClock::duration roundTrip);

struct NetConnection {
    std::unique_ptr<TcpStream> stream;
    int32_t roundTripMs = 0;
};

// Reads the address of name, looks it up with resolver and connects; no stream with why set on
// failure (a NetError for a name that is no address, the system's reason otherwise). events
// hears of the address connected to.
NetConnection ConnectNetPort(const std::string& name, Resolver& resolver, std::stop_token stop,
                             std::error_code& why, const PortEvents& events = {});

} // namespace klx
