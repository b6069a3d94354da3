#pragma once
// Tallies the soak runs and prints the summary table.

#include "SoakRun.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace klx::soak {

class TSoakSummary {
public:
    void Add(const TRunResult& run);
    void Print(std::FILE* out, uint64_t seed, int64_t wallMs) const;
    // Mismatches, hangs, crashes, busy ports and wrong final counts: zero of each passes.
    bool Clean() const;
    int32_t Runs() const { return FRuns; }

private:
    int32_t FRuns = 0;
    int32_t FWorkerRuns = 0;
    int32_t FRepeated = 0;
    int32_t FMismatches = 0;
    int32_t FHangs = 0;
    int32_t FCrashes = 0;
    int32_t FPortNotFree = 0;
    int32_t FFinalCountWrong = 0;
    int32_t FStuck = 0;
    int64_t FLongestRunMs = 0;
    double FLargestBoundShare = 0;
    std::map<std::string, int32_t> FOutcomes;
    std::map<std::string, std::map<std::string, int32_t>> FOutcomesByFault;
};

} // namespace klx::soak
