#include "app/PortPermission.h"

// Linux's udev reads its rules from the package's folder and from the administrator's; the
// administrator's file of the same name takes the place of the package's.

namespace klx {

std::vector<std::string> UdevRulePaths() {
    return {std::string("/usr/lib/udev/rules.d/") + kUdevRuleName,
            std::string("/etc/udev/rules.d/") + kUdevRuleName};
}

} // namespace klx
