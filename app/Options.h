#pragma once
// Start-up options: command-line keys ending in a colon, each followed by its value.

#include "bootloader/UpdateSettings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace klx {

// What the user may do: 0 normal, 1 internal, 2 internal with the file functions.
enum class UserLevel : int32_t { Normal = 0, Internal = 1, InternalFiles = 2 };

struct StartupOptions {
    UserLevel userLevel = UserLevel::Normal;
    UpdateSettings update;
};

// The value of the first argument (argument 0 not looked at) that is longer than key and begins
// with it, letters A to Z compared without case; at most 1000 characters. Else defaultValue.
std::string GetParamValue(const std::vector<std::string>& args, const std::string& key,
                          const std::string& defaultValue);

// The internal-mode switch and the options "cc:", "cf:", "cp:", "mf:", "f:" applied to the
// defaults.
StartupOptions ParseStartupOptions(bool internal, const std::vector<std::string>& args);

} // namespace klx
