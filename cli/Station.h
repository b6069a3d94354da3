#pragma once
// klx56-cli station: a production bench, written as lines: a view of the station model of app/.
// Watches the ports of the logger's adapter, updates each logger as soon as its port appears,
// writes one result line per logger (or JSON Lines), rings the terminal bell on a failure and goes
// on until Ctrl+C; then the runs still going are cancelled and the day's tally follows. A logger
// that stays plugged in after its update is not updated again until its port has gone and come
// back.
//
// A logger whose port could not be opened (10) or that gave no valid answer (30) before its
// programming began is tried again after a pause while it stays plugged in, up to kStationTries
// tries in all: its device node may not have been ready while udev applied its rules, or it was
// switched on after its adapter was plugged in. Its result is the one of its last try. Once
// programming has begun nothing is retried on its own: the operator decides.

#include "app/Lane.h"
#include "app/PortList.h"
#include "app/PortWatcher.h"
#include "app/ReachabilityProbe.h"
#include "app/RunLog.h"
#include "app/StationModel.h"
#include "bootloader/UpdateRun.h"
#include "cli/RunOutput.h"
#include "cli/SlotOption.h"
#include "cli/SystemConsole.h"
#include "link/Clock.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace klx {
class RunRecord;
}

namespace klx::cli {

using klx::kNetworkSlotProbeMs;
using klx::kStationRetryPauseMs;
using klx::kStationTries;

struct StationSettings {
    UpdateSettings update;
    std::shared_ptr<const Catalogue> catalogue;
    int32_t maxRestarts = -1;
    bool json = false;
    // How often the port list is read again.
    int32_t pollMs = kStationPollMs;
    // One port implementation per lane; empty: the system's.
    PortOpenerMaker makePortOpener;
    // The labelled sockets. When there are any, the station watches their ports only, waiting
    // for each as for any port; otherwise every port of the adapter (never a network port). A
    // network slot counts as plugged in while its probe answers: it is updated when it starts
    // to answer, and not again until it has stopped answering and answers again.
    std::vector<StationSlot> slots;
    // Asks whether a network slot answers; null: for each network slot a bare TCP connect that
    // sends nothing (ConnectingProbe). It is asked
    // on a thread of its own, for several slots at once, and its stop token is requested at
    // Ctrl+C, at a hang-up and when the station ends.
    ReachabilityProbe* probe = nullptr;
    // Where the ports sit on the machine, for the slot of each result; null: unknown.
    const PortPositionSource* positions = nullptr;
    // Told of every result as it is written (for tests; may be empty).
    std::function<void(const RunRecord&)> onResult;
    // Told of every retry as it is planned: the record of the try that failed, the number of
    // the next try and when it is due on the station's clock (for tests; may be empty).
    std::function<void(const RunRecord&, int32_t nextTry, int64_t dueMs)> onRetry;
    // Where each logger's line goes when its update ends; may be null. A line that cannot be
    // written stops the station from starting another logger.
    RunLog* log = nullptr;
};

struct StationOutput {
    RunOutput& out; // standard output
    std::FILE* err = stderr;
    bool errIsTerminal = false; // the bell rings there
};

struct StationTally {
    int32_t updated = 0;      // succeeded
    int32_t failed = 0;       // ended with a failure other than the Cancel of Ctrl+C
    int32_t cancelled = 0;    // still going at Ctrl+C (a hang-up lets them finish)
    int32_t firstFailure = 0; // exit status of the first failure, 0 when none failed
    bool logFailed = false;   // a run log line could not be written: the station stopped
};

StationTally RunStation(const StationSettings& settings, PortSource& ports,
                        const StationOutput& output, Clock& clock, const ConsoleSignals& signals);

// The line a station writes for a result.
std::string StationResultLine(const RunRecord& record);
// How a station's lines name the port of a record: "NAME (PORT)" for a labelled slot,
// "PORT (POSITION)" with the last part of its position where the system knows it, else "PORT".
std::string StationPortLabel(const RunRecord& record);

} // namespace klx::cli
