#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "cli/SystemConsole.h"

#include <io.h>
#include <stdlib.h>

namespace klx::cli {

namespace {

// The one piece of process-wide state of the tool: the console's handler can reach nothing else.
ConsoleSignals signals;
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr char kEndedAtOnce[] =
    "klx56-cli: ended at once by a second Ctrl+C; the logger may be left waiting in its "
    "bootloader or half-programmed: another update finishes it\r\n";
constexpr int kEndedAtOnceStatus = 20; // cancelled, as the exit-status table says

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (signals.interrupted.exchange(true)) {
            DWORD written = 0;
            ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), kEndedAtOnce, sizeof kEndedAtOnce - 1,
                        &written, nullptr);
            ::_exit(kEndedAtOnceStatus);
        }
        return TRUE;
    case CTRL_CLOSE_EVENT:
        // The console window was closed: the hang-up of this system. The process ends as soon
        // as this handler returns, and the system ends it anyway a few seconds after the event,
        // so the handler holds on to give the run what time there is: a run that ends meanwhile
        // ends the program normally (exit ends this thread too), otherwise the logger is left as
        // at a second Ctrl+C, and another update finishes it.
        signals.hungUp = true;
        ::Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

bool IsTerminal(std::FILE* stream) {
    return ::_isatty(::_fileno(stream)) != 0;
}

const ConsoleSignals& InstallSignalHandlers() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    return signals;
}

} // namespace klx::cli
