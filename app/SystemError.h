#pragma once
// The calling thread's last error of the operating system (errno, or GetLastError on Windows),
// cleared before a port call and read after it fails (per operating system).

#include <system_error>

namespace klx {

void ClearLastSystemError();
std::error_code LastSystemError();

} // namespace klx
