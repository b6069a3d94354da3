#include "cli/SystemConsole.h"

#include <signal.h>
#include <unistd.h>

namespace klx::cli {

namespace {

// The one piece of process-wide state of the tool: a signal handler can reach nothing else.
ConsoleSignals signals;
static_assert(std::atomic<bool>::is_always_lock_free);

// Prepared, since a handler may only write(2) it.
constexpr char kEndedAtOnce[] =
    "klx56-cli: ended at once by a second Ctrl+C; the logger may be left waiting in its "
    "bootloader or half-programmed: another update finishes it\n";
constexpr int kEndedAtOnceStatus = 20; // cancelled, as the exit-status table says

extern "C" void OnInterrupt(int) {
    if (signals.interrupted.exchange(true)) {
        // Nothing to do when standard error is gone too.
        [[maybe_unused]] const ssize_t written =
            ::write(STDERR_FILENO, kEndedAtOnce, sizeof kEndedAtOnce - 1);
        ::_exit(kEndedAtOnceStatus);
    }
}

extern "C" void OnHangUp(int) {
    signals.hungUp = true;
}

void Handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a Ctrl+C at the confirmation question ends the wait for its answer.
    action.sa_flags = 0;
    sigaction(signal, &action, nullptr);
}

} // namespace

bool IsTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) == 1;
}

const ConsoleSignals& InstallSignalHandlers() {
    Handle(SIGINT, OnInterrupt);
    Handle(SIGTERM, OnInterrupt);
    Handle(SIGHUP, OnHangUp);
    // A write to a pipe nobody reads any more fails with EPIPE instead of ending the program.
    Handle(SIGPIPE, SIG_IGN);
    return signals;
}

} // namespace klx::cli
