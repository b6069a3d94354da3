#include "app/PortPermission.h"

// POSIX systems without udev: no rule file can give the user the port.

namespace klx {

std::vector<std::string> UdevRulePaths() {
    return {};
}

} // namespace klx
