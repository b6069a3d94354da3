#pragma once
// One soak run: a fresh simulator with the plan's fault, the KLX56 update in-process on its own
// thread over the real serial port, repeated as the front end repeats it, and every check of the
// run.

#include "FaultPlan.h"

#include "link/RunThread.h"

#include <cstdint>
#include <string>
#include <vector>

namespace klx::soak {

struct SoakSettings {
    std::string simProgram;
    std::string workDir;              // records, transcripts and the simulators' error output
    int32_t maxRepeats = 4;           // the front end repeats without end; the soak stops here
    int32_t exchangeAllowanceMs = 30; // time allowed per exchange on top of the protocol's waits
    bool keepFiles = false;
};

// One worker run, from its start to its final notification.
struct WorkerRun {
    int32_t finalCode = -1; // 0, 10 or 13; -1 when none arrived
    int32_t finalValue = 0;
    int32_t finals = 0; // final notifications seen, counting late ones
    int64_t elapsedMs = 0;
    int64_t boundMs = 0;
};

struct RunResult {
    FaultPlan plan;
    std::vector<WorkerRun> workerRuns;
    std::string outcome; // of the last worker run: "0 success", "10/44", "13 communication"
    std::vector<std::string> problems;
    bool mismatch = false; // outcome disagrees with the logger
    bool hang = false;     // a worker run longer than its bound, or without an end
    bool portNotFree = false;
    bool finalCountWrong = false;
    bool simCrash = false;
    bool stuck = false; // a worker that could not be ended at all: the soak must stop
    int64_t totalMs = 0;
};

// Longest a worker run of this plan may take, from the protocol's tries and pauses.
int64_t WorkerRunBoundMs(const FaultPlan& plan, int32_t recordCount, int32_t allowanceMs);

// The update runs on worker, which the caller owns: a worker that cannot be ended (stuck) is
// joined only when the caller lets it go, after the summary is out.
RunResult RunOne(const SoakSettings& settings, const FaultPlan& plan, int32_t index,
                 RunThread& worker);

} // namespace klx::soak
