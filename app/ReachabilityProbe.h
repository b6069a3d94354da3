#pragma once
// Whether a network port answers at all, asked without running anything on it: the station
// watches its network slots this way, since no port list tells when a device server comes and
// goes. A probe opens a connection and closes it again at once, so it must never be made while
// an update runs on that port (a device server may drop the running session for the newcomer, or
// turn the newcomer away and be taken for gone).

#include "link/net/Resolver.h"

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace klx {

class ReachabilityProbe {
public:
    virtual ~ReachabilityProbe() = default;
    // True when the port could be reached just now; the connection is closed before this
    // returns.
    virtual bool Reachable(const std::string& port, std::stop_token stop) = 0;
};

// A bare TCP connect to the network port's address, closed at once: not a byte is sent, so an
// idle logger behind the device server sees nothing (no Telnet negotiation, no settings, no
// modem lines) however often it is asked. A name that is no network port is never reachable.
class ConnectingProbe : public ReachabilityProbe {
public:
    using ResolverMaker = std::function<std::unique_ptr<Resolver>()>;
    // Each probe looks names up with the system's resolver.
    ConnectingProbe();
    // Looks names up with resolvers of makeResolver, for tests.
    explicit ConnectingProbe(ResolverMaker makeResolver);

    bool Reachable(const std::string& port, std::stop_token stop) override;

private:
    ResolverMaker makeResolver_;
};

} // namespace klx
