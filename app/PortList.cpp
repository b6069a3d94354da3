/*
 * Lists the serial ports of the virtual COM port driver from the system's device map. It also
 * keeps the setting of recently used network ports: it parses the setting's text, puts a new port
 * first and merges the list into the port box after the system's ports. Port names are compared
 * without regard to case, and the recent list never holds more than kRecentPortsKept names.
 */
#include "app/PortList.h"

#include "link/PortFactory.h"

#include <algorithm>
#include <cctype>

namespace klx {

namespace {

constexpr std::string_view kVcpPrefix = "\\device\\vcp";

// The cast to unsigned char keeps bytes above 127 valid as arguments to tolower.
std::string ToLower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Schemes and host names are the same in any case; the numbers of ports have none.
bool SameNetworkPort(std::string_view a, std::string_view b) {
    return ToLower(a) == ToLower(b);
}

bool Holds(const std::vector<std::string>& list, std::string_view port) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& p) { return SameNetworkPort(p, port); });
}

} // namespace

std::vector<std::string> ParseRecentPorts(std::string_view text) {
    std::vector<std::string> recent;
    size_t pos = 0;
    // Reading stops once kRecentPortsKept names are kept, so any words after them are never looked
    // at.
    while (pos < text.size() && recent.size() < kRecentPortsKept) {
        const size_t start = text.find_first_not_of(" \t\r\n", pos);
        if (start == std::string_view::npos)
            break;
        // The last word has no separator after it, so find_first_of returns npos and min cuts it
        // to the text's end.
        const size_t end = std::min(text.find_first_of(" \t\r\n", start), text.size());
        const std::string_view word = text.substr(start, end - start);
        // A word that is not a network name is skipped, and of two spellings of the same name only
        // the first (the newer one) is kept.
        if (IsNetworkPortName(word) && !Holds(recent, word))
            recent.emplace_back(word);
        pos = end;
    }
    return recent;
}

std::string RecentPortsText(const std::vector<std::string>& recent) {
    std::string text;
    for (const std::string& port : recent)
        text += (text.empty() ? "" : " ") + port;
    return text;
}

std::vector<std::string> WithRecentPort(const std::vector<std::string>& recent,
                                        const std::string& port) {
    // With five recent names and a new port, the new port goes first, its other spellings are
    // dropped, and the oldest name falls off.
    std::vector<std::string> list{port};
    for (const std::string& p : recent)
        if (list.size() < kRecentPortsKept && !SameNetworkPort(p, port))
            list.push_back(p);
    return list;
}

std::vector<std::string> PortBoxList(std::vector<std::string> systemPorts,
                                     const std::vector<std::string>& recent) {
    // A recent port is appended only when no system port has the same name; the system's own list
    // is left as it is.
    for (const std::string& port : recent)
        if (!Holds(systemPorts, port))
            systemPorts.push_back(port);
    return systemPorts;
}

void FillPortList(const DeviceMapSource& source, std::vector<std::string>& list) {
    list.clear();
    for (const DeviceMapEntry& entry : source.Read()) {
        // "\Device\VCP0" matches as well, because the kernel name is lowered before the prefix
        // test.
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
    // Only tty add and remove events count; any other action, or any other subsystem, leaves the
    // list alone.
    return subsystem == "tty" && (action == "add" || action == "remove");
}

} // namespace klx
