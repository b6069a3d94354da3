// What Windows tells the port check: a COM port is there when the system's device map names it
// (its kernel device name says which driver made it); a COM port has no per-user permission, and
// a refused open means that another program holds it, which Windows does not name.

#include "app/PortCheck.h"
#include "app/PortList.h"
#include "app/ReasonPortOpener.h"

#include <algorithm>
#include <cctype>

namespace klx {

namespace {

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// "\\.\COM12" and "com12" name the port COM12.
std::string ComName(const std::string& port) {
    std::string name = Upper(port);
    if (name.rfind("\\\\.\\", 0) == 0)
        name.erase(0, 4);
    return name;
}

class WindowsPortCheck : public PortCheckSystem {
public:
    PortFacts Facts(const std::string& port) const override {
        PortFacts facts;
        facts.exists = false;
        const std::string name = ComName(port);
        // The map may name a port twice (Wine's mount manager adds its own entry beside the
        // driver's): the adapter's driver is the one to tell.
        for (const DeviceMapEntry& entry : SystemDeviceMap()->Read()) {
            if (Upper(entry.portName) != name)
                continue;
            const bool vcp = Upper(entry.kernelName).rfind("\\DEVICE\\VCP", 0) == 0;
            if (facts.exists && !vcp)
                continue;
            facts.exists = true;
            facts.usb = vcp;
            facts.device =
                (vcp ? "USB adapter of the logger's driver, device " : "serial port, device ") +
                entry.kernelName;
        }
        return facts;
    }

    bool MeansHeld(const std::error_code& why) const override { return MeansPortHeld(why); }

    bool MeansDenied(const std::error_code&) const override { return false; }

    std::vector<std::string> Holders(const std::string&) const override { return {}; }

    std::optional<LatencyFacts> Latency(const std::string&) const override { return std::nullopt; }

    std::vector<std::string> AdapterPorts() const override { return ListVcpPorts(); }

    std::string PermissionHint() const override { return {}; }
};

} // namespace

std::unique_ptr<PortCheckSystem> SystemPortCheck() {
    return std::make_unique<WindowsPortCheck>();
}

} // namespace klx
