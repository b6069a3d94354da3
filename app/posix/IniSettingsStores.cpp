// The stores of the programs built without Qt on POSIX systems: the user's as the Qt programs
// find it, the machine's in its fixed folder only.

#include "app/posix/IniUserSettings.h"

namespace klx {

std::unique_ptr<UserSettings> OpenUserSettings() {
    return std::make_unique<IniUserSettings>(
        SettingsFiles(CurrentXdgEnvironment(), "Orvanta", "Klx"));
}

std::unique_ptr<UserSettings> OpenMachineSettings() {
    return std::make_unique<IniUserSettings>(
        MachineSettingsFiles(MachineSettingsFolder(), "Orvanta", "Klx"));
}

} // namespace klx
