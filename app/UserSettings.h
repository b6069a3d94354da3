#pragma once
// The per-user settings store of organization "Orvanta", application "Klx", behind a seam: the
// window reads it through QSettings, the other programs read the same place without Qt (the
// registry key HKCU\Software\Orvanta\Klx on Windows; elsewhere ~/.config/Orvanta/Klx.conf and
// the system-wide files of the XDG folders). Each program links exactly one of them. The window
// also writes to it (the recent network ports), changing only the keys it writes.

#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace klx {

class UserSettings {
public:
    virtual ~UserSettings() = default;
    // The value of key as text, or nothing when the store or the value is missing.
    virtual std::optional<std::string> Value(const std::string& key) const = 0;
    // Sets a top-level key to value as text, in the first place the store reads (the user's own
    // for OpenUserSettings), as QSettings writes it. The reason when it cannot be written; a
    // store that cannot be written at all answers operation_not_supported.
    virtual std::error_code SetValue([[maybe_unused]] const std::string& key,
                                     [[maybe_unused]] const std::string& value) {
        return std::make_error_code(std::errc::operation_not_supported);
    }
    // Why the store, or a part of it, could not be read ("cannot read \"FILE\": Permission
    // denied"), or nothing. A missing store is no problem: it holds no values.
    virtual std::optional<std::string> Problem() const { return std::nullopt; }
};

// The store of the user running the program.
std::unique_ptr<UserSettings> OpenUserSettings();
// The machine's own settings, which a user can neither override nor move: the files of the
// machine's fixed settings folder (/etc/xdg/Orvanta/Klx.conf, then /etc/xdg/Orvanta.conf; the
// folder is set when the program is built and no environment variable changes it),
// HKLM\Software\Orvanta\Klx on Windows.
std::unique_ptr<UserSettings> OpenMachineSettings();

} // namespace klx
