#pragma once
// Start-up options: command-line keys ending in a colon, each followed by its value.

#include <string>
#include <vector>

namespace klx {

// The value of the first argument (argument 0 not looked at) that is longer than key and begins
// with it, letters A to Z compared without case; at most 1000 characters. Else defaultValue.
std::string GetParamValue(const std::vector<std::string>& args, const std::string& key,
                          const std::string& defaultValue);

// Applies the internal-mode switch and the options "cc:", "cf:", "cp:", "mf:", "f:" to the
// process-wide settings (UserLevel, OptFormat, OptCheck*).
void ApplyStartupOptions(bool internal, const std::vector<std::string>& args);

} // namespace klx
