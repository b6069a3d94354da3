#pragma once
// What the command-line tool needs of the operating system's console: whether a stream is a
// terminal, and what the user or the system asks of it by a signal (per operating system).

#include <atomic>
#include <cstdio>

namespace klx::cli {

bool IsTerminal(std::FILE* stream);

// Set by the signal handlers, read by the run's views.
struct ConsoleSignals {
    // Ctrl+C or a termination request: the Cancel button.
    std::atomic<bool> interrupted{false};
    // The terminal (or the session) went away: the updates going on finish, since a
    // half-programmed logger is worse than a run nobody watches; a station starts no new one.
    std::atomic<bool> hungUp{false};
};

// Installs the handlers once per process and returns the flags they set. A second Ctrl+C (or
// termination request) ends the program at once with status 20, saying in one line on standard
// error what state the logger may be left in. A reader of standard output that goes away does
// not end the program: the write fails and the caller notices.
const ConsoleSignals& InstallSignalHandlers();

} // namespace klx::cli
