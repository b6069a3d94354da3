#pragma once
// Whether a run has let go of its port: no descriptor of this process left on the terminal, and
// an exclusive open succeeds again, as the front end's next run needs it.

#include <string>

namespace klx::soak {

// Descriptors of this process that still lead to path.
int OpenDescriptorsOn(const std::string& path);

// Empty when the port is free, else why not. simServing: the simulator still holds the terminal,
// so that it can be opened at all.
std::string CheckPortFree(const std::string& path, bool simServing);

} // namespace klx::soak
