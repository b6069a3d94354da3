#pragma once
// klx56-cli station: a production bench, written as lines: a view of the station model of app/.
// Watches the ports of the logger's adapter, updates each logger as soon as its port appears,
// writes one result line per logger (or JSON Lines), rings the terminal bell on a failure (when
// standard output is a terminal) and goes on until Ctrl+C; then the runs still going are cancelled
// and the day's tally follows. A logger that stays plugged in after its update is not updated again
// until its port has gone and come back.
//
// A logger whose port could not be opened (10) or that gave no valid answer (30) before its
// programming began is tried again after a pause while it stays plugged in, up to kStationTries
// tries in all: its device node may not have been ready while udev applied its rules, or it was
// switched on after its adapter was plugged in. Its result is the one of its last try. Once
// programming has begun nothing is retried on its own: the operator decides.

#include "app/StationModel.h"
#include "cli/RunOutput.h"
#include "cli/SystemConsole.h"
#include "link/Clock.h"

#include <cstdio>
#include <functional>
#include <string>

namespace klx {
class RunRecord;
}

namespace klx::cli {

// The model's settings (as the one set-up of app/StationSetup.h makes them) and what the
// command line adds.
struct StationSettings {
    // Its slots, images, log, probe and positions; the command line asks its start question
    // before the station opens, and reads the model's own queue (no makeSink).
    StationModelSettings model;
    bool json = false;
    // Told of every result as it is written (for tests; may be empty).
    std::function<void(const RunRecord&)> onResult;
    // Told of every retry as it is planned: the record of the try that failed, the number of
    // the next try and when it is due on the station's clock (for tests; may be empty).
    std::function<void(const RunRecord&, int32_t nextTry, int64_t dueMs)> onRetry;
};

struct StationOutput {
    RunOutput& out; // standard output
    std::FILE* err = stderr;
    // Standard output is a terminal: a failure rings its bell.
    bool outIsTerminal = false;
};

StationTally RunStation(const StationSettings& settings, PortSource& ports,
                        const StationOutput& output, Clock& clock, const ConsoleSignals& signals);

// The line a station writes for a result.
std::string StationResultLine(const RunRecord& record);
// How a station's lines name the port of a record: "NAME (PORT)" for a labelled slot,
// "PORT (POSITION)" with the last part of its position where the system knows it, else "PORT".
std::string StationPortLabel(const RunRecord& record);

} // namespace klx::cli
