#pragma once
// One update as the command-line tool runs it: the worker's notifications shown through a
// Console exactly as the desktop window would show them, with the same automatic repeats
// (after a communication failure wait 1500 ms and start again; after a programming error start
// again at once), optionally bounded.

#include "cli/Console.h"
#include "link/Clock.h"
#include "link/CommThread.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace klx::cli {

struct SessionSettings {
    std::string port;
    // Automatic repeats allowed; negative: no bound, as in the desktop window.
    int32_t maxRestarts = -1;
    // Upper bound of the wait for a worker's next notification before the session gives up on
    // it (a worker always ends with a final notification; this only guards against a fault).
    int32_t workerSilenceLimitMs = 10 * 60 * 1000;
};

// Runs until a final outcome and returns the exit status. interrupted is the Ctrl+C flag: while
// it is set every run is cancelled at its next exchange, including a run started by a repeat.
int RunUpdateSession(const CommThreadFactory& factory, const SessionSettings& settings,
                     Console& console, Clock& clock, const std::atomic<bool>& interrupted);

} // namespace klx::cli
