#pragma once
// One update as the command-line tool runs it on a single port: one lane shown through a
// Console exactly as the desktop window shows its runs, with the same automatic repeats (after
// a communication failure wait 1500 ms and start again; after a programming error start again
// at once), optionally bounded.

#include "app/Lane.h"
#include "app/RunLog.h"
#include "bootloader/UpdateRun.h"
#include "cli/Console.h"
#include "link/Clock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace klx::cli {

struct SessionSettings {
    std::string port;
    UpdateSettings update;
    // The images to choose from (the loaded file in slot 0 when update.useLoadedFile).
    std::shared_ptr<const Catalogue> catalogue;
    // env.ports: what opens the port of the runs; without it the system's PortFactory.
    LinkEnvironment env;
    // Automatic repeats allowed; negative: no bound, as in the desktop window.
    int32_t maxRestarts = -1;
    // Upper bound of the wait for a run's next notification before the session gives up on it
    // (a run always ends with a final notification; this only guards against a fault).
    int32_t runSilenceLimitMs = 10 * 60 * 1000;
    // Where the run's line goes when it ends; may be null.
    RunLog* log = nullptr;
};

// Runs until a final outcome and returns the exit status; a port that could not be opened or
// used is explained in a remark at the end. interrupted is the Ctrl+C flag: while it is set
// every run is cancelled at its next exchange, including a run started by a repeat. The clock
// waits out the pause before a repeat.
int RunUpdateSession(const SessionSettings& settings, Console& console, Clock& clock,
                     const std::atomic<bool>& interrupted);

} // namespace klx::cli
