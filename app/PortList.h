#pragma once
// The serial ports of the USB virtual COM port driver, read from the system's device map.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klx {

// One present serial port: the kernel device name (for example "\device\vcp0") and the name
// the user sees and the worker opens (for example "/dev/ttyUSB0").
struct DeviceMapEntry {
    std::string kernelName;
    std::string portName;
};

// Where the device map comes from (sysfs on Linux; the registry on Windows).
class DeviceMapSource {
public:
    virtual ~DeviceMapSource() = default;
    virtual std::vector<DeviceMapEntry> Read() const = 0;
};

// Where a port sits on the machine: its USB socket, in the system's words, so that a bench
// can tell its sockets apart whatever device name a logger plugged in gets (Linux: the port's
// /dev/serial/by-path link; Windows: the location path of its USB device).
class PortPositionSource {
public:
    virtual ~PortPositionSource() = default;
    // The position of a port (as a port name is given: a device node, a link to one, "COM5");
    // nothing where the system knows none.
    virtual std::optional<std::string> PositionOf(const std::string& port) const = 0;
};

// The positions of the running system (per operating system).
std::unique_ptr<PortPositionSource> SystemPortPositions();

// Replaces list by the port names of the entries whose kernel name, in lower case, begins with
// "\device\vcp", in the order of the map.
void FillPortList(const DeviceMapSource& source, std::vector<std::string>& list);

// The device map of the running system (per operating system).
std::unique_ptr<DeviceMapSource> SystemDeviceMap();

// The ports of the system's device map.
std::vector<std::string> ListVcpPorts();

// The user setting that keeps the network ports the window updated lately, newest first, in one
// value: the names separated by spaces (a network name holds none).
inline constexpr const char* kRecentPortsKey = "recentPorts";
inline constexpr size_t kRecentPortsKept = 5;

// The network names of the setting's value, newest first: other words are left out, a name
// given twice (also with another case) counts once, and no more than kRecentPortsKept.
std::vector<std::string> ParseRecentPorts(std::string_view text);
std::string RecentPortsText(const std::vector<std::string>& recent);
// recent with port put first, its older spelling taken out, cut to kRecentPortsKept.
std::vector<std::string> WithRecentPort(const std::vector<std::string>& recent,
                                        const std::string& port);
// The port box's list: the system's ports, then the recent network ports.
std::vector<std::string> PortBoxList(std::vector<std::string> systemPorts,
                                     const std::vector<std::string>& recent);

// True when a device event (udev action and subsystem) means that a serial port appeared or
// disappeared, so the port list has to be read again.
bool IsPortChange(std::string_view action, std::string_view subsystem);

} // namespace klx
