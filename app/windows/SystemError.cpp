/*
 * Clears the calling thread's last Windows error code and reads it back through LastWindowsError.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "app/SystemError.h"

#include "link/windows/WinError.h"

namespace klx {

void ClearLastSystemError() {
    ::SetLastError(ERROR_SUCCESS);
}

std::error_code LastSystemError() {
    return LastWindowsError();
}

} // namespace klx
