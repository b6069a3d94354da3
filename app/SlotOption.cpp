/*
 * Checks the station's --slot options: parses NAME=PORT, caps the number of slots, and refuses a
 * name or a port given twice. Sameness of ports is decided in two passes. Network names go through
 * the endpoint parser and a system resolver, and other names are compared by their system path
 * followed through links. SlotConflict checks names before ports, so a repeated name is the reason
 * given even when a port repeats as well.
 */
#include "app/SlotOption.h"

#include "link/PortFactory.h"
#include "link/net/NetEndpoint.h"
#include "link/net/Resolver.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace klx {

std::optional<std::string> SlotCountRefusal(size_t count) {
    // Exactly kMaxStationSlots is still accepted; 65 gives "65 slots given; a station has at most
    // 64".
    if (count <= static_cast<size_t>(kMaxStationSlots))
        return std::nullopt;
    return std::to_string(count) + " slots given; a station has at most " +
           std::to_string(kMaxStationSlots);
}

namespace {

// The name under which a port is opened, followed through links, for telling two spellings of
// one port apart. A network name is no path: it is compared whole, its scheme and host in lower
// case as the network takes them ("SOCKET://Bench-3:4001" is "socket://bench-3:4001").
std::string PortIdentity(const std::string& name) {
    if (const auto scheme = PortNameScheme(name)) {
        // hostStart skips the scheme and the three characters after it. Only the part up to the
        // first "/", "?" or "#" (or the whole name when none follows) is lowered, so a path after
        // the host keeps its case.
        const size_t hostStart = scheme->size() + 3;
        const size_t hostEnd = std::min(name.find_first_of("/?#", hostStart), name.size());
        std::string identity = name;
        std::transform(identity.begin(), identity.begin() + static_cast<std::ptrdiff_t>(hostEnd),
                       identity.begin(), [](unsigned char c) {
                           return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                       });
        return identity;
    }
    const std::string path = SystemPortPath(name);
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
    // When the path cannot be made canonical, the system path itself is compared. Two spellings
    // that only the filesystem could join are then not found equal.
    return ec ? path : canonical.string();
}

} // namespace

std::optional<std::string> RepeatedPort(const std::vector<std::string>& ports) {
    // Network names are compared after parsing, their hosts also as looked up.
    const auto resolver = MakeSystemResolver();
    // Network names are compared only among themselves, and the loop below skips them, so a
    // network name is never matched against a device path.
    if (const auto repeated = RepeatedNetEndpoint(ports, resolver.get()))
        return ports[*repeated];
    std::vector<std::string> seen;
    for (const std::string& port : ports) {
        if (IsNetworkPortName(port))
            continue;
        const std::string identity = PortIdentity(port);
        // The port returned is the later one of the first repeated pair, not the one it repeats.
        if (std::find(seen.begin(), seen.end(), identity) != seen.end())
            return port;
        seen.push_back(identity);
    }
    return std::nullopt;
}

std::optional<StationSlot> ParseSlotOption(const std::string& text, std::string& why) {
    // The split is at the first "=": "a=b=c" gives the name "a" and the port "b=c".
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        why = "--slot takes NAME=PORT; \"" + text + "\" has no \"=\"";
        return std::nullopt;
    }
    StationSlot slot{text.substr(0, equals), text.substr(equals + 1)};
    if (slot.name.empty()) {
        why = "--slot \"" + text + "\" gives no name before \"=\"";
        return std::nullopt;
    }
    if (slot.port.empty()) {
        why = "--slot \"" + text + "\" gives no port after \"=\"";
        return std::nullopt;
    }
    return slot;
}

std::optional<std::string> SlotConflict(const std::vector<StationSlot>& slots) {
    std::set<std::string> names;
    for (const StationSlot& slot : slots)
        if (!names.insert(slot.name).second)
            return "the slot name \"" + slot.name + "\" is given more than once";
    std::vector<std::string> ports;
    for (const StationSlot& slot : slots)
        ports.push_back(slot.port);
    if (const auto repeated = RepeatedPort(ports))
        return "the port \"" + *repeated + "\" is given to more than one slot";
    return std::nullopt;
}

} // namespace klx
