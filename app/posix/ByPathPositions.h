#pragma once
// The positions of Linux: the links udev keeps in /dev/serial/by-path, named after the bus, hub
// and socket a USB adapter is plugged into. A link stays the same for a socket whichever
// ttyUSB number the adapter in it gets.

#include "app/PortList.h"

#include <string>

namespace klx {

// The links under devRoot/serial/by-path; the position given is that link's path there.
class ByPathPositions : public PortPositionSource {
public:
    explicit ByPathPositions(std::string devRoot = "/dev");
    std::optional<std::string> PositionOf(const std::string& port) const override;

private:
    std::string devRoot_;
};

} // namespace klx
