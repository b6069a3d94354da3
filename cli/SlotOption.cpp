/*
 * Reads one --slot NAME=PORT value and checks a list of slots for a name or port given twice, each
 * failure returned as text for the command line.
 */
#include "cli/SlotOption.h"

#include "cli/Commands.h"

#include <set>

namespace klx::cli {

std::optional<StationSlot> ParseSlotOption(const std::string& text, std::string& why) {
    // The first "=" splits the text, so "A=B=C" gives name "A" and port "B=C".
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

// Names are checked before ports, and the first duplicate found is the one reported; an empty list
// has no conflict.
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

} // namespace klx::cli
