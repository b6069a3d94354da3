#pragma once
// One soak run: a fresh simulator with the plan's fault, the KLX56 worker in-process on the real
// serial port, repeated as the front end repeats it, and every check of the run.

#include "FaultPlan.h"

#include <cstdint>
#include <string>
#include <vector>

namespace klx::soak {

struct TSoakSettings {
    std::string SimProgram;
    std::string WorkDir;              // records, transcripts and the simulators' error output
    int32_t MaxRepeats = 4;           // the front end repeats without end; the soak stops here
    int32_t ExchangeAllowanceMs = 30; // time allowed per exchange on top of the protocol's waits
    bool KeepFiles = false;
};

// One worker run, from its start to its final notification.
struct TWorkerRun {
    int32_t FinalCode = -1; // 0, 10 or 13; -1 when none arrived
    int32_t FinalValue = 0;
    int32_t Finals = 0; // final notifications seen, counting late ones
    int64_t ElapsedMs = 0;
    int64_t BoundMs = 0;
};

struct TRunResult {
    TFaultPlan Plan;
    std::vector<TWorkerRun> WorkerRuns;
    std::string Outcome; // of the last worker run: "0 success", "10/44", "13 communication"
    std::vector<std::string> Problems;
    bool Mismatch = false; // outcome disagrees with the logger
    bool Hang = false;     // a worker run longer than its bound, or without an end
    bool PortNotFree = false;
    bool FinalCountWrong = false;
    bool SimCrash = false;
    bool Stuck = false; // a worker that could not be ended at all: the soak must stop
    int64_t TotalMs = 0;
};

// Longest a worker run of this plan may take, from the protocol's tries and pauses.
int64_t WorkerRunBoundMs(const TFaultPlan& plan, int32_t recordCount, int32_t allowanceMs);

TRunResult RunOne(const TSoakSettings& settings, const TFaultPlan& plan, int32_t index);

} // namespace klx::soak
