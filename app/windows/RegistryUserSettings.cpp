#include "app/windows/RegistryUserSettings.h"

namespace klx {

std::optional<std::string> RegistryUserSettings::Value(const std::string& key) const {
    return ReadRegistryValue(root_, keyPath_, key);
}

std::unique_ptr<UserSettings> OpenUserSettings() {
    return std::make_unique<RegistryUserSettings>();
}

std::unique_ptr<UserSettings> OpenMachineSettings() {
    return std::make_unique<RegistryUserSettings>(kUserSettingsKey, RegistryRoot::LocalMachine);
}

} // namespace klx
