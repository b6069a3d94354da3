/*
 * Tells whether a network port accepts a bare TCP connection, making a fresh resolver for each
 * probe; tests can replace the resolver.
 */
#include "app/ReachabilityProbe.h"

#include "link/PortFactory.h"
#include "link/net/NetConnect.h"

#include <utility>

namespace klx {

ConnectingProbe::ConnectingProbe() : ConnectingProbe(MakeSystemResolver) {}

ConnectingProbe::ConnectingProbe(ResolverMaker makeResolver)
    : makeResolver_(std::move(makeResolver)) {}

bool ConnectingProbe::Reachable(const std::string& port, std::stop_token stop) {
    // A serial or unrecognised name is never probed, and no resolver is made for it.
    if (!IsNetworkPortName(port))
        return false;
    const std::unique_ptr<Resolver> resolver = makeResolver_();
    std::error_code why;
    const NetConnection connection = ConnectNetPort(port, *resolver, std::move(stop), why);
    // The stream closes here, having sent nothing.
    return connection.stream != nullptr && !why;
}

} // namespace klx
