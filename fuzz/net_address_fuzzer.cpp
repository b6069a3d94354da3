// Any text as a network port's name: the address reader must never read outside the name, an
// address it accepts has a host of the allowed characters and a port of 1 to 65535, and written
// back as HOST:PORT (brackets around an IPv6 address) it reads as the very same address.

#include "link/net/NetAddress.h"
#include "link/net/NetError.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool Allowed(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == ':' || c == '%';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    std::error_code why;
    const klx::NetAddress address = klx::ParseNetAddress(name, why);
    if (why) {
        if (why.category() != klx::NetErrorCategory() || !address.host.empty() || address.port != 0)
            __builtin_trap();
        return 0;
    }
    if (address.host.empty() || address.port == 0)
        __builtin_trap();
    for (char c : address.host)
        if (!Allowed(c))
            __builtin_trap();
    const bool bracketed =
        address.host.find(':') != std::string::npos || address.host.find('%') != std::string::npos;
    const std::string again = "socket://" + (bracketed ? "[" + address.host + "]" : address.host) +
                              ":" + std::to_string(address.port);
    std::error_code whyAgain;
    if (!(klx::ParseNetAddress(again, whyAgain) == address) || whyAgain)
        __builtin_trap();
    return 0;
}
