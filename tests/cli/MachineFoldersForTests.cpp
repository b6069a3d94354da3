// The machine's fixed folders of a test build of klx56-cli: linked in place of the ones the
// program is built with, so that a test can be the machine's administrator in a folder of its
// own without writing /etc.

#include "app/posix/IniUserSettings.h"
#include "firmware/Signature.h"

namespace klx {

std::string MachineSettingsFolder() {
    return KLX_TEST_MACHINE_SETTINGS_DIR;
}

std::string MachineTrustedKeyFolder() {
    return KLX_TEST_MACHINE_KEY_DIR;
}

} // namespace klx
