// Whether this user may open a port, on Windows: a COM port has no per-user permission that
// could be mended; a refused open means that another program holds the port. Nor are there
// udev rules that could give it to the user.

#include "app/PortPermission.h"

namespace klx {

bool PortAccessDenied(const std::string&) {
    return false;
}

std::vector<std::string> UdevRulePaths() {
    return {};
}

} // namespace klx
