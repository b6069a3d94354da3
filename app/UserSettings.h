#pragma once
// The per-user settings store of organization "Orvanta", application "Klx", behind a seam: the
// Qt programs read it through QSettings, a build without Qt reads the same place its own way
// (the registry key HKCU\Software\Orvanta\Klx on Windows, ~/.config/Orvanta/Klx.conf elsewhere).

#include <memory>
#include <optional>
#include <string>

namespace klx {

class UserSettings {
public:
    virtual ~UserSettings() = default;
    // The value of key as text, or nothing when the store or the value is missing.
    virtual std::optional<std::string> Value(const std::string& key) const = 0;
};

// The store of the user running the program.
std::unique_ptr<UserSettings> OpenUserSettings();

} // namespace klx
