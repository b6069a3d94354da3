#pragma once
// The confirmation questions of the front ends.

#include "app/Options.h"

#include <optional>
#include <string>

namespace klx {

inline constexpr const char* kCloseDuringRunQuestion =
    "The update is not finished!\r\nDo you really close the program ?";

// The question the Update button asks for these settings, or nothing when it asks none: the
// format warning whenever the format is on, else the save question for a normal user.
std::optional<std::string> UpdateQuestion(bool format, UserLevel userLevel);

} // namespace klx
