#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "cli/SystemConsole.h"

#include <io.h>

namespace klx::cli {

namespace {

// The one piece of process-wide state of the tool: the console's handler can reach nothing else.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        // The second one goes to the default handler, which ends the program.
        if (interrupted.exchange(true))
            return FALSE;
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

bool IsTerminal(std::FILE* stream) {
    return ::_isatty(::_fileno(stream)) != 0;
}

const std::atomic<bool>& InstallInterruptHandler() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    return interrupted;
}

} // namespace klx::cli
