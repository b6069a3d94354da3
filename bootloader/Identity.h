#pragma once
// The identity exchange of the update's first step, for the update and for the port check: what
// the logger says it is, and nothing that changes it.

#include "link/Link.h"

#include <cstdint>
#include <optional>

namespace klx {

struct LoggerIdentity {
    uint16_t classWord = 0;
    uint16_t versionWord = 0;
};

// The class and version words of an identity reply.
LoggerIdentity DecodeIdentity(const Frame& reply);

// The identity exchange with its tries; raises RunFailure as Link::Command does.
LoggerIdentity QueryIdentity(Link& link);

// One try of the identity exchange, without pause or Cancel check: nothing when no valid reply
// came. Raises RunFailure 11 when a port call failed.
std::optional<LoggerIdentity> TryIdentity(Link& link);

} // namespace klx
