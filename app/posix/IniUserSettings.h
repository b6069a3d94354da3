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
// organization's file in each of them. Files that do not exist are listed too. A machine-wide
// setting, one a user must not override, is read from this list without its first two files.
std::vector<std::string> SettingsFiles(const XdgEnvironment& env, std::string_view organization,
                                       std::string_view application);

// SettingsFiles without the user's own files: where a machine-wide setting is read.
std::vector<std::string> MachineSettingsFiles(std::vector<std::string> files);

// The value of key in the text of one INI file, as the text the Qt programs get for it (UTF-8),
// or nothing when the file does not hold it. Keys before any group and in [General] are
// top-level; a key "group/name" is name in [group].
std::optional<std::string> IniValue(std::string_view text, std::string_view key);

// The text of one INI file with a top-level key (letters, digits, '_') set to value, as
// QSettings would read it back: the key's first line at the top level is replaced and its other
// ones go, else the line is added under [General]; everything else stays as it is. Nothing for a
// value with control characters.
std::optional<std::string> IniWithValue(std::string_view text, std::string_view key,
                                        std::string_view value);

class IniUserSettings : public UserSettings {
public:
    explicit IniUserSettings(std::vector<std::string> files) : files_(std::move(files)) {}
    std::optional<std::string> Value(const std::string& key) const override;
    // Into the first file, which is made with its folders when missing.
    std::error_code SetValue(const std::string& key, const std::string& value) override;

private:
    std::vector<std::string> files_;
};

} // namespace klx
