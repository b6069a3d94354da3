#pragma once
// The user settings where the Qt programs keep them on Linux and the other XDG systems: INI
// files in the XDG configuration folders, read here without Qt, so that the command-line tool
// sees what the window sees without linking Qt.

#include "app/UserSettings.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klx {

// The variables the places of the settings files depend on; unset ones are nothing.
struct XdgEnvironment {
    std::optional<std::string> home;       // HOME
    std::optional<std::string> configHome; // XDG_CONFIG_HOME
    std::optional<std::string> configDirs; // XDG_CONFIG_DIRS
};

XdgEnvironment CurrentXdgEnvironment();

// The files asked for a value, in order, the first that holds it answering: the user's file of
// the application and of the organization ($XDG_CONFIG_HOME, else ~/.config), then the
// application's file in each system folder of XDG_CONFIG_DIRS (else /etc/xdg), then the
// organization's file in each of them. Files that do not exist are listed too. This is what the
// Qt programs read; a machine-wide setting is never read from it (MachineSettingsFiles).
std::vector<std::string> SettingsFiles(const XdgEnvironment& env, std::string_view organization,
                                       std::string_view application);

// The machine's settings folder, fixed when the program is built (KLX_MACHINE_SETTINGS_DIR,
// /etc/xdg unless a distribution keeps system settings elsewhere). No variable of the user's
// environment moves it: a user must not be able to undo what the machine requires.
std::string MachineSettingsFolder();

// Where a machine-wide setting is read: the application's file, then the organization's file,
// in folder only.
std::vector<std::string> MachineSettingsFiles(const std::string& folder,
                                              std::string_view organization,
                                              std::string_view application);

// The value of key in the text of one INI file, as the text the Qt programs get for it (UTF-8),
// or nothing when the file does not hold it. Keys before any group and in [General] are
// top-level; a key "group/name" is name in [group].
std::optional<std::string> IniValue(std::string_view text, std::string_view key);

// The text of one INI file with a top-level key (letters, digits, '_') set to value, as
// QSettings would read it back: the key's first line at the top level is replaced and its other
// ones go, else the line is added under [General]; everything else stays as it is. Nothing for a
// value with control characters or bytes that are no UTF-8, and for a file that would not read
// the value back (its lines run into each other: a quote never closed, a final backslash).
std::optional<std::string> IniWithValue(std::string_view text, std::string_view key,
                                        std::string_view value);

// No settings file comes near this; a larger one is not read.
inline constexpr size_t kMaxSettingsFileSize = 4u * 1024u * 1024u;

// The text of the settings file path: nothing when there is none (the path or a folder on it
// does not exist), the text otherwise; error is set when the file is there but cannot be read
// (no permission, not a regular file, too large, a read error). Never blocks on a FIFO.
std::optional<std::string> ReadSettingsFile(const std::string& path, std::error_code& error);

// Writes text as the whole content of the file at path, the way a user's own file deserves: a
// link is written through to its target; a file this user owns alone in a folder it may write is
// replaced at once (a temporary file beside it, given the file's mode, renamed over it), any
// other file is rewritten in place; a missing file is made with its folders. The mode of an
// existing file never changes: a file that may not be written stays as it is and the reason is
// returned.
std::error_code WriteSettingsFile(const std::string& path, std::string_view text);

class IniUserSettings : public UserSettings {
public:
    explicit IniUserSettings(std::vector<std::string> files) : files_(std::move(files)) {}
    // A file that cannot be read is passed over; Problem names it.
    std::optional<std::string> Value(const std::string& key) const override;
    // Into the first file, which is made with its folders when missing; only the key's own line
    // changes (IniWithValue).
    std::error_code SetValue(const std::string& key, const std::string& value) override;
    std::optional<std::string> Problem() const override;

private:
    std::vector<std::string> files_;
};

} // namespace klx
