#include "link/net/NetAddress.h"

#include "link/net/NetError.h"

#include <algorithm>

namespace klx {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Characters a host name or an IPv4 address may hold; anything else is junk of the name.
bool IsHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '-' || c == '.' ||
           c == '_';
}

// Inside brackets: an IPv6 address, possibly with a zone ("fe80::1%eth0").
bool IsBracketChar(char c) {
    return IsHostChar(c) || c == ':' || c == '%';
}

} // namespace

NetAddress ParseNetAddress(std::string_view name, std::error_code& why) {
    why.clear();
    NetAddress address;
    const size_t schemeEnd = name.find("://");
    std::string_view rest = schemeEnd == std::string_view::npos ? name : name.substr(schemeEnd + 3);

    std::string_view host;
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            why = NetError::BadAddress;
            return {};
        }
        host = rest.substr(1, close - 1);
        if (!std::all_of(host.begin(), host.end(), IsBracketChar)) {
            why = NetError::BadAddress;
            return {};
        }
        rest = rest.substr(close + 1);
        if (rest.empty()) {
            why = host.empty() ? std::error_code(NetError::NoHost) : NetError::NoPortNumber;
            return {};
        }
        if (rest.front() != ':') {
            why = NetError::BadAddress;
            return {};
        }
    } else {
        const size_t colon = rest.find(':');
        // A second colon: an IPv6 address without its brackets, or junk after the port.
        if (colon != std::string_view::npos &&
            rest.find(':', colon + 1) != std::string_view::npos) {
            why = NetError::BadAddress;
            return {};
        }
        host = rest.substr(0, colon);
        if (!std::all_of(host.begin(), host.end(), IsHostChar)) {
            why = NetError::BadAddress;
            return {};
        }
        if (colon == std::string_view::npos) {
            why = host.empty() ? std::error_code(NetError::NoHost) : NetError::NoPortNumber;
            return {};
        }
        rest = rest.substr(colon);
    }
    if (host.empty()) {
        why = NetError::NoHost;
        return {};
    }
    // rest is ":PORT".
    const std::string_view digits = rest.substr(1);
    if (digits.empty()) {
        why = NetError::NoPortNumber;
        return {};
    }
    if (!std::all_of(digits.begin(), digits.end(), IsDigit)) {
        why = NetError::BadAddress;
        return {};
    }
    // Leading zeros are fine; the value is bounded before it can overflow.
    uint32_t port = 0;
    for (char c : digits) {
        port = port * 10 + static_cast<uint32_t>(c - '0');
        if (port > 65535) {
            why = NetError::PortNumberOutOfRange;
            return {};
        }
    }
    if (port == 0) {
        why = NetError::PortNumberOutOfRange;
        return {};
    }
    address.host = std::string(host);
    address.port = static_cast<uint16_t>(port);
    return address;
}

} // namespace klx
