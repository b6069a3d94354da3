#pragma once
// The address of a network port, from its name: "socket://HOST:PORT", "rfc2217://HOST:PORT".
// HOST is a name, an IPv4 address or an IPv6 address in brackets ("[::1]:4001").

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace klx {

struct NetAddress {
    std::string host; // without the brackets of an IPv6 address
    uint16_t port = 0;
    bool operator==(const NetAddress&) const = default;
};

// Reads the part after "scheme://" of name (the scheme itself is not looked at); why is a
// NetError when it is no address.
NetAddress ParseNetAddress(std::string_view name, std::error_code& why);

} // namespace klx
