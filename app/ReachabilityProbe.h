#pragma once
// Whether a network port answers at all, asked without running anything on it: the station
// watches its network slots this way, since no port list tells when a device server comes and
// goes. A probe opens a connection and closes it again at once, so it must never be made while
// an update runs on that port (a device server may drop the running session for the newcomer, or
// turn the newcomer away and be taken for gone).

#include "link/Port.h"

#include <stop_token>
#include <string>

namespace klx {

class ReachabilityProbe {
public:
    virtual ~ReachabilityProbe() = default;
    // True when the port could be opened just now; it is closed again before this returns.
    virtual bool Reachable(const std::string& port, std::stop_token stop) = 0;
};

// Opens the port through an opener, as a run would (for a network name the connection, and the
// transport's own negotiation, then nothing else), and closes it at once.
class OpeningProbe : public ReachabilityProbe {
public:
    explicit OpeningProbe(PortOpener& opener) : opener_(opener) {}
    bool Reachable(const std::string& port, std::stop_token stop) override;

private:
    PortOpener& opener_;
};

} // namespace klx
