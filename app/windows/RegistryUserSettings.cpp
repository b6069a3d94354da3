#include "app/windows/RegistryUserSettings.h"

namespace klx {

std::optional<std::string> RegistryUserSettings::Value(const std::string& key) const {
    return ReadRegistryValue(RegistryRoot::CurrentUser, keyPath_, key);
}

std::unique_ptr<UserSettings> OpenUserSettings() {
    return std::make_unique<RegistryUserSettings>();
}

} // namespace klx
