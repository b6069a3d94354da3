#include "link/PortFactory.h"

#include "link/PortError.h"
#include "link/net/Rfc2217Port.h"
#include "link/net/SocketPort.h"

#include <algorithm>
#include <utility>

namespace klx {

namespace {

// Any other character before "://", such as a slash or a colon, makes the whole name a plain
// serial name.
bool IsSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case is ignored only for ASCII letters, and lengths must match: "Socket" matches "socket", but
// "sock" does not.
bool SameScheme(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return Lower(x) == Lower(y); });
}

// Adapts OpenSystemSerialPort to the PortOpenReportingFunction signature, where why and events
// trade places.
std::unique_ptr<Port> OpenSerial(const std::string& name, int32_t baud, std::stop_token,
                                 const PortEvents& events, std::error_code& why) {
    // Opening a serial port does not wait on anything; Cancel is looked at around it.
    return OpenSystemSerialPort(name, baud, why, events);
}

} // namespace

std::vector<PortScheme> BuiltInPortSchemes() {
    // Each open looks names up with a resolver of its own: runs share nothing.
    return {
        {"socket", nullptr, true,
         [](const std::string& name, int32_t, std::stop_token stop, const PortEvents& events,
            std::error_code& why) {
             return OpenSocketPort(name, std::move(stop), *MakeSystemResolver(), why, events);
         }},
        {"rfc2217", nullptr, true,
         [](const std::string& name, int32_t baud, std::stop_token stop, const PortEvents& events,
            std::error_code& why) {
             return OpenRfc2217Port(name, baud, std::move(stop), *MakeSystemResolver(), why,
                                    events);
         }},
    };
}

std::optional<std::string_view> PortNameScheme(std::string_view name) {
    const size_t end = name.find("://");
    if (end == std::string_view::npos || end == 0)
        return std::nullopt;
    const std::string_view scheme = name.substr(0, end);
    if (!std::all_of(scheme.begin(), scheme.end(), IsSchemeChar))
        return std::nullopt;
    return scheme;
}

// Only the built-in table counts, not the schemes a PortFactory was given, so a test transport is
// never called a network port here.
bool IsNetworkPortName(std::string_view name) {
    const auto scheme = PortNameScheme(name);
    if (!scheme)
        return false;
    for (const PortScheme& entry : BuiltInPortSchemes())
        if (SameScheme(entry.scheme, *scheme))
            return entry.network;
    return false;
}

PortFactory::PortFactory() : serial_(OpenSerial), schemes_(BuiltInPortSchemes()) {}

// The test serial opener takes no events, so the wrapper drops them and test serial ports report
// nothing.
PortFactory::PortFactory(PortOpenFunction serial, std::vector<PortScheme> schemes)
    : serial_([serial = std::move(serial)](
                  const std::string& name, int32_t baud, std::stop_token stop, const PortEvents&,
                  std::error_code& why) { return serial(name, baud, std::move(stop), why); }),
      schemes_(std::move(schemes)) {}

// Same as OpenReporting with a PortEvents that has no tap, so nothing is reported.
std::unique_ptr<Port> PortFactory::Open(const std::string& name, int32_t baud, std::stop_token stop,
                                        std::error_code& why) {
    return OpenReporting(name, baud, std::move(stop), PortEvents(), why);
}

std::unique_ptr<Port> PortFactory::OpenReporting(const std::string& name, int32_t baud,
                                                 std::stop_token stop, const PortEvents& events,
                                                 std::error_code& why) {
    // Cleared first so that a stale error from the caller cannot survive a successful open, and so
    // the check at the end can tell whether the opener set a reason.
    why.clear();
    if (stop.stop_requested()) {
        why = PortError::Cancelled;
        return nullptr;
    }
    std::unique_ptr<Port> port;
    if (const auto scheme = PortNameScheme(name)) {
        // Linear search; when two entries share a scheme, the first one wins.
        const auto entry = std::find_if(schemes_.begin(), schemes_.end(), [&](const PortScheme& s) {
            return SameScheme(s.scheme, *scheme);
        });
        if (entry == schemes_.end()) {
            why = PortError::UnknownScheme;
            return nullptr;
        }
        // openReporting is preferred; a transport that only sets open gets no events.
        port = entry->openReporting ? entry->openReporting(name, baud, stop, events, why)
                                    : entry->open(name, baud, stop, why);
    } else {
        port = serial_(name, baud, stop, events, why);
    }
    // A Cancel that came while the port was being opened ends the run all the same; the port
    // closes again before anything was sent.
    if (stop.stop_requested()) {
        why = PortError::Cancelled;
        return nullptr;
    }
    // An opener that returned null without saying why gets a generic io_error.
    if (!port && !why)
        why = std::make_error_code(std::errc::io_error);
    return port;
}

} // namespace klx
