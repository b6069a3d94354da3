#pragma once
// The per-user settings store of organization "Orvanta", application "Klx", behind a seam: the
// window reads it through QSettings, the other programs read the same place without Qt (the
// registry key HKCU\Software\Orvanta\Klx on Windows; elsewhere ~/.config/Orvanta/Klx.conf and
// the system-wide files of the XDG folders). Each program links exactly one of them.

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
// The machine's own settings, which a user cannot override: the system-wide files of the XDG
// folders (/etc/xdg/Orvanta/Klx.conf …) without the user's, HKLM\Software\Orvanta\Klx on
// Windows.
std::unique_ptr<UserSettings> OpenMachineSettings();

} // namespace klx
