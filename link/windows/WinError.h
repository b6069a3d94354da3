#pragma once
// The reasons Windows gives (GetLastError codes) as std::error_code: the text is the system's
// own (FormatMessageW), and the codes a user can do something about compare equal to the
// portable conditions (access denied and sharing violation to "device or resource busy", file
// or path not found to "no such file or directory"), so code above the port seam can tell them
// apart without knowing the operating system.

#include <cstdint>
#include <string>
#include <system_error>

namespace klx {

const std::error_category& WindowsErrorCategory();

std::error_code WindowsError(uint32_t code);

// The calling thread's last Windows error.
std::error_code LastWindowsError();

// The system's text for code in UTF-8, without the line break it ends with.
std::string WindowsErrorText(uint32_t code);

} // namespace klx
