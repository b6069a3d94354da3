#pragma once
// Reading values of the Windows registry as text, for the device map and the user settings.

#include <optional>
#include <string>
#include <vector>

namespace klx {

enum class RegistryRoot { LocalMachine, CurrentUser };

// One value of a key: its name and its data as text. Strings come as they are, 32- and 64-bit
// numbers in decimal (QSettings and regedit write either kind); other kinds give no text.
struct RegistryValue {
    std::string name;
    std::optional<std::string> text;
    bool isString = false; // the data was a string, not a number
};

// The values of the key in the order the registry gives them; empty when the key is missing.
std::vector<RegistryValue> ReadRegistryValues(RegistryRoot root, const std::string& keyPath);

// One value of the key; nothing when the key or the value is missing or has no text.
std::optional<std::string> ReadRegistryValue(RegistryRoot root, const std::string& keyPath,
                                             const std::string& name);

// The system's reason when the key is there but cannot be read (no access), or nothing when it
// can be read or is missing.
std::optional<std::string> RegistryKeyProblem(RegistryRoot root, const std::string& keyPath);

} // namespace klx
