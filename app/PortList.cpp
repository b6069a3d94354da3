#include "app/PortList.h"

#include <algorithm>
#include <cctype>

namespace klx {

namespace {

constexpr std::string_view kVcpPrefix = "\\device\\vcp";

std::string ToLower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

} // namespace

void FillPortList(const DeviceMapSource& source, std::vector<std::string>& list) {
    list.clear();
    for (const DeviceMapEntry& entry : source.Read()) {
        if (ToLower(entry.kernelName).starts_with(kVcpPrefix))
            list.push_back(entry.portName);
    }
}

std::vector<std::string> ListVcpPorts() {
    std::vector<std::string> list;
    FillPortList(*SystemDeviceMap(), list);
    return list;
}

bool IsPortChange(std::string_view action, std::string_view subsystem) {
    return subsystem == "tty" && (action == "add" || action == "remove");
}

} // namespace klx
