#pragma once
// On Linux a fresh user may not open serial ports. The package's udev rule gives the user at
// the seat the logger's adapter; without it the way in is the group that owns the port. Both
// front ends say which applies when an open is refused.

#include "app/NotificationTexts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace klx {

inline constexpr const char* kUdevRuleName = "70-klx56.rules";

// Where the rule is looked for: the package's place and the administrator's; none on a system
// without udev (per operating system).
std::vector<std::string> UdevRulePaths();

// What to do about a refused port, depending on whether the rule is installed at one of paths.
std::string PortPermissionHint(const std::vector<std::string>& rulePaths = UdevRulePaths());

// True when the port exists but this user may not open it for reading and writing (per
// operating system).
bool PortAccessDenied(const std::string& portName);

// The window's message for a port that could not be opened gains the hint when the reason was
// the user's permission; every other outcome stays as it is, and asks nothing of the system.
void AddPortPermissionHint(NotificationOutcome& out, NotifyCode code, int32_t value,
                           const std::string& portName,
                           bool (*accessDenied)(const std::string&) = PortAccessDenied,
                           const std::vector<std::string>& rulePaths = UdevRulePaths());

} // namespace klx
