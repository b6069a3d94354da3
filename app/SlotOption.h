#pragma once
// --slot NAME=PORT of the station (the command line's and the window's): the operator's label for
// a socket of the bench.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace klx {

// The most slots a station has, in every face: a window shows them all on one screen, and a
// slot that is not shown would be updated unseen.
inline constexpr int32_t kMaxStationSlots = 64;

// More slots than a station has: the reason (naming the limit), or nothing.
std::optional<std::string> SlotCountRefusal(size_t count);

// A socket of the bench as the operator labels it: PORT is a port name as --port takes it (a
// device node, a /dev/serial/by-path link, "COM5", "socket://host:port").
struct StationSlot {
    std::string name;
    std::string port;
};

// NAME=PORT, split at the first "=": a name holds none, and the port is kept whole after it (a
// /dev/serial/by-path name holds colons, a network name "socket://host:port" a scheme). The
// slot, or nothing with why set.
std::optional<StationSlot> ParseSlotOption(const std::string& text, std::string& why);

// Two slots of one name, or of one port (also through another spelling or a link): the reason,
// or nothing.
std::optional<std::string> SlotConflict(const std::vector<StationSlot>& slots);

// The first port of the list that names one before it (through another spelling, a link, or a
// network name that parses or looks up the same), or nothing.
std::optional<std::string> RepeatedPort(const std::vector<std::string>& ports);

} // namespace klx
