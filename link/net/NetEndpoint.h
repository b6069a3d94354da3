#pragma once
// Two spellings of one device server's port ("socket://127.0.0.1:4001",
// "socket://LOCALHOST:4001", "socket://127.0.0.1:04001") are one port: a second update on it
// would fight the first for the same logger. Names are compared after parsing, not as text.

#include "link/net/Resolver.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klx {

// A lookup made only to compare names gives up after this; the names then count as different
// unless they are alike as given.
inline constexpr int32_t kCompareLookupMs = 2000;

// What a network port name is compared by.
struct NetEndpoint {
    std::string host; // case-folded, without the brackets of an IPv6 address
    uint16_t port = 0;
    std::vector<SocketAddress> addresses; // the host's addresses, when it was looked up
};

// The endpoint of a network port name (its scheme is not looked at); nothing when the name is
// no network address.
std::optional<NetEndpoint> NetEndpointOf(std::string_view name);

// Fills in endpoint's addresses with resolver, giving up after lookupMs; they stay empty when
// the lookup fails or takes longer.
void LookUpEndpoint(NetEndpoint& endpoint, Resolver& resolver, int32_t lookupMs);

// Whether both lead to the same port of the same device server: the same port number, and the
// same host as given or an address in common.
bool SameEndpoint(const NetEndpoint& a, const NetEndpoint& b);

// The position of the first name that leads to the same network port as a name before it;
// nothing when none does. Names that are no network address are passed over. The hosts of
// names that share a port number but differ as given are looked up with resolver (null: they
// are not looked up), each within lookupMs.
std::optional<size_t> RepeatedNetEndpoint(const std::vector<std::string>& names, Resolver* resolver,
                                          int32_t lookupMs = kCompareLookupMs);

} // namespace klx
