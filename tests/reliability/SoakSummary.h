#pragma once
// Tallies the soak runs and prints the summary table.

#include "SoakRun.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace klx::soak {

class SoakSummary {
public:
    void Add(const RunResult& run);
    void Print(std::FILE* out, uint64_t seed, int64_t wallMs) const;
    // Mismatches, hangs, crashes, busy ports and wrong final counts: zero of each passes.
    bool Clean() const;
    int32_t Runs() const { return runs_; }

private:
    int32_t runs_ = 0;
    int32_t workerRuns_ = 0;
    int32_t repeated_ = 0;
    int32_t mismatches_ = 0;
    int32_t hangs_ = 0;
    int32_t crashes_ = 0;
    int32_t portNotFree_ = 0;
    int32_t finalCountWrong_ = 0;
    int32_t stuck_ = 0;
    int64_t longestRunMs_ = 0;
    double largestBoundShare_ = 0;
    std::map<std::string, int32_t> outcomes_;
    std::map<std::string, std::map<std::string, int32_t>> outcomesByFault_;
    std::map<std::string, std::map<std::string, int32_t>> outcomesByTransport_;
};

} // namespace klx::soak
