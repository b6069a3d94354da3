// A file of its own, so that a test program can link another folder in its place.

#include "app/posix/IniUserSettings.h"

#ifndef KLX_MACHINE_SETTINGS_DIR
#define KLX_MACHINE_SETTINGS_DIR "/etc/xdg"
#endif

namespace klx {

std::string MachineSettingsFolder() {
    return KLX_MACHINE_SETTINGS_DIR;
}

} // namespace klx
