#pragma once
// The PortOpener the programs use: it picks the transport from the port's name. A name that
// starts with "scheme://" goes to the transport registered for that scheme; any other name is a
// serial port of the operating system ("ttyUSB0", "/dev/serial/by-path/...-usb-0:1.2:1.0-port0",
// "COM5").
//
// Adding a transport: write its opener in its own files under link/, and add one PortScheme
// entry to BuiltInPortSchemes() in PortFactory.cpp.

#include "link/Port.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klx {

// Opens one kind of port; gets the whole name it was asked for, scheme included.
using PortOpenFunction = std::function<std::unique_ptr<Port>(
    const std::string& name, int32_t baud, std::stop_token stop, std::error_code& why)>;

// The same for a transport whose ports report their control events.
using PortOpenReportingFunction =
    std::function<std::unique_ptr<Port>(const std::string& name, int32_t baud, std::stop_token stop,
                                        const PortEvents& events, std::error_code& why)>;

struct PortScheme {
    std::string scheme;    // without "://", lower case
    PortOpenFunction open; // used when openReporting is not set
    // Whether its ports are reached over a network (a device server) rather than wired to this
    // computer: messages, hints and the station's presence probe differ by it.
    bool network = false;
    PortOpenReportingFunction openReporting = nullptr;
};

// The transports the programs know by scheme.
std::vector<PortScheme> BuiltInPortSchemes();

// Whether name is the name of a network port: its scheme is a built-in transport that says
// so. A plain name, and a "scheme://" name that no transport answers to, are not.
bool IsNetworkPortName(std::string_view name);

// The operating system's serial port by name (one implementation per operating system).
std::unique_ptr<Port> OpenSystemSerialPort(const std::string& name, int32_t baud,
                                           std::error_code& why, const PortEvents& events = {});

// The device the system's serial port opens for a name, for messages: "/dev/ttyUSB0" for the
// bare "ttyUSB0" on POSIX; on Windows the COM name itself, which is what its user knows.
std::string SystemPortPath(const std::string& name);

// The scheme of a name ("socket" of "socket://host:4001"): letters, digits, "+", "-" and "."
// before "://". Nothing for a plain name; a device path may hold colons, but never "://".
std::optional<std::string_view> PortNameScheme(std::string_view name);

class PortFactory : public PortOpener {
public:
    // The system's serial ports and the built-in schemes.
    PortFactory();
    // Other transports, for tests.
    PortFactory(PortOpenFunction serial, std::vector<PortScheme> schemes);

    std::unique_ptr<Port> Open(const std::string& name, int32_t baud, std::stop_token stop,
                               std::error_code& why) override;
    std::unique_ptr<Port> OpenReporting(const std::string& name, int32_t baud, std::stop_token stop,
                                        const PortEvents& events, std::error_code& why) override;

private:
    PortOpenReportingFunction serial_;
    std::vector<PortScheme> schemes_;
};

} // namespace klx
