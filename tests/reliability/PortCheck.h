#pragma once
// Whether a run has let go of its port: no descriptor of this process left on the terminal, and
// an exclusive open succeeds again, as the front end's next run needs it; for a network port, no
// connection of this process left to the device server's port.

#include <cstdint>
#include <string>

namespace klx::soak {

// Descriptors of this process that still lead to path.
int OpenDescriptorsOn(const std::string& path);

// TCP connections of this process (in any state but closed) whose far end is port on this
// machine's loopback.
int OpenConnectionsTo(uint16_t port);

// Empty when the port is free, else why not. simServing: the simulator still holds the terminal,
// so that it can be opened at all. A network port's name is checked for connections only.
std::string CheckPortFree(const std::string& path, bool simServing);

} // namespace klx::soak
