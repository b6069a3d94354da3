#pragma once
// Name lookup of network ports, behind a seam so that tests can make a lookup fail or hang
// without asking a name server.

#include <array>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

namespace klx {

// A socket address as the system lays it out (sockaddr_in or sockaddr_in6), kept as bytes so
// that shared code needs no system header.
struct SocketAddress {
    std::array<uint8_t, 128> bytes{};
    uint32_t length = 0;
};

// A Cancel ends a lookup within this.
inline constexpr int32_t kLookupCancelBoundMs = 100;

class Resolver {
public:
    virtual ~Resolver() = default;
    // The addresses of host with port, in the system's order of preference; the system's
    // reason when there are none. stop is the run's Cancel: it ends a lookup that has not
    // completed within kLookupCancelBoundMs, with PortError::Cancelled.
    virtual std::error_code Resolve(const std::string& host, uint16_t port, std::stop_token stop,
                                    std::vector<SocketAddress>& addresses) = 0;
};

// The system's resolver: a numeric address is taken as it is, a name is looked up
// asynchronously so that Cancel can end the lookup (one implementation per operating system).
std::unique_ptr<Resolver> MakeSystemResolver();

} // namespace klx
