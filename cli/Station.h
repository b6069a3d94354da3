#pragma once
// klx56-cli station: a production bench. Watches the ports of the logger's adapter, updates
// each logger as soon as its port appears, writes one result line per logger (or JSON Lines),
// rings the terminal bell on a failure and goes on until Ctrl+C; then the runs still going are
// cancelled and the day's tally follows. A logger that stays plugged in after its update is not
// updated again until its port has gone and come back.

#include "app/Lane.h"
#include "app/PortWatcher.h"
#include "app/RunLog.h"
#include "bootloader/UpdateRun.h"
#include "link/Clock.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

namespace klx {
class RunRecord;
}

namespace klx::cli {

struct StationSettings {
    UpdateSettings update;
    std::shared_ptr<const Catalogue> catalogue;
    int32_t maxRestarts = -1;
    bool json = false;
    // How often the port list is read again.
    int32_t pollMs = 500;
    // One port implementation per lane; empty: the system's.
    PortOpenerMaker makePortOpener;
    // Told of every result as it is written (for tests; may be empty).
    std::function<void(const RunRecord&)> onResult;
    // Where each logger's line goes when its update ends; may be null. A line that cannot be
    // written stops the station from starting another logger.
    RunLog* log = nullptr;
};

struct StationOutput {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool errIsTerminal = false; // the bell rings there
};

struct StationTally {
    int32_t updated = 0;      // succeeded
    int32_t failed = 0;       // ended with a failure other than the Cancel of Ctrl+C
    int32_t cancelled = 0;    // still going at Ctrl+C
    int32_t firstFailure = 0; // exit status of the first failure, 0 when none failed
    bool logFailed = false;   // a run log line could not be written: the station stopped
};

StationTally RunStation(const StationSettings& settings, PortSource& ports,
                        const StationOutput& output, Clock& clock,
                        const std::atomic<bool>& interrupted);

// The line a station writes for a result.
std::string StationResultLine(const RunRecord& record);

} // namespace klx::cli
