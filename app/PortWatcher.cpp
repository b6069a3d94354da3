/*
 * Finds the adapter ports that came or went by comparing each fresh port list with the list kept
 * from the previous Poll.
 */
#include "app/PortWatcher.h"

#include "app/PortList.h"

#include <algorithm>

namespace klx {

std::vector<std::string> AdapterPortSource::Ports() {
    return ListVcpPorts();
}

bool PortWatcher::IsPresent(const std::string& port) const {
    return std::find(present_.begin(), present_.end(), port) != present_.end();
}

PortChanges PortWatcher::Poll() {
    std::vector<std::string> now = source_.Ports();
    PortChanges changes;
    // A port listed twice in one reading is reported as appeared only once.
    for (const std::string& port : now)
        if (!IsPresent(port) && std::find(changes.appeared.begin(), changes.appeared.end(), port) ==
                                    changes.appeared.end())
            changes.appeared.push_back(port);
    for (const std::string& port : present_)
        if (std::find(now.begin(), now.end(), port) == now.end())
            changes.disappeared.push_back(port);
    // The new reading replaces the kept list whole, so the next Poll compares against it.
    present_ = std::move(now);
    return changes;
}

} // namespace klx
