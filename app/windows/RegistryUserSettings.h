#pragma once
// The per-user settings where QSettings keeps them on Windows (HKCU\Software\Orvanta\Klx), read
// with the registry API in a build without Qt.

#include "app/UserSettings.h"
#include "app/windows/Registry.h"

namespace klx {

inline constexpr const char* kUserSettingsKey = "Software\\Orvanta\\Klx";

class RegistryUserSettings : public UserSettings {
public:
    explicit RegistryUserSettings(std::string keyPath = kUserSettingsKey,
                                  RegistryRoot root = RegistryRoot::CurrentUser)
        : keyPath_(std::move(keyPath)), root_(root) {}
    std::optional<std::string> Value(const std::string& key) const override;
    // A string value (REG_SZ, as QSettings writes text), the key made when missing.
    std::error_code SetValue(const std::string& key, const std::string& value) override;
    // A key that is there but may not be read.
    std::optional<std::string> Problem() const override;

private:
    std::string keyPath_;
    RegistryRoot root_;
};

} // namespace klx
