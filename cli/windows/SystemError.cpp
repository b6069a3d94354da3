/*
 * Lets the command-line code clear and read the Windows last-error value.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "cli/SystemError.h"

#include "link/windows/WinError.h"

namespace klx::cli {

void ClearLastSystemError() {
    ::SetLastError(ERROR_SUCCESS);
}

std::error_code LastSystemError() {
    return LastWindowsError();
}

} // namespace klx::cli
