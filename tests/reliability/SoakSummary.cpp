/*
 * Accumulates RunResult values into counters, the longest worker run, the largest elapsed-to-bound
 * ratio, and outcome counts overall, per fault kind and per transport. Print writes them as a
 * fixed-width table, and Clean decides PASS or FAIL. Add may be called any number of times before
 * Print. Print and Clean only read the totals, so they can be called repeatedly.
 */
#include "SoakSummary.h"

#include <algorithm>

namespace klx::soak {

void SoakSummary::Add(const RunResult& run) {
    ++runs_;
    // This counts every worker run, repeats included. The next check counts a run once, however
    // many repeats it had.
    workerRuns_ += static_cast<int32_t>(run.workerRuns.size());
    if (run.workerRuns.size() > 1)
        ++repeated_;
    // Each bool adds 0 or 1.
    mismatches_ += run.mismatch;
    hangs_ += run.hang;
    crashes_ += run.simCrash;
    portNotFree_ += run.portNotFree;
    finalCountWrong_ += run.finalCountWrong;
    stuck_ += run.stuck;
    for (const WorkerRun& w : run.workerRuns) {
        longestRunMs_ = std::max(longestRunMs_, w.elapsedMs);
        // A zero bound is skipped to avoid dividing by zero. For example, elapsed 6000 ms against
        // a bound of 12000 ms gives 0.5, printed later as 50%.
        if (w.boundMs > 0)
            largestBoundShare_ =
                std::max(largestBoundShare_, static_cast<double>(w.elapsedMs) / w.boundMs);
    }
    // std::map keeps its keys sorted, so outcomes print in alphabetical order, such as "0 success"
    // before "10/44".
    ++outcomes_[run.outcome];
    ++outcomesByFault_[run.plan.kind][run.outcome];
    ++outcomesByTransport_[run.plan.transport][run.outcome];
}

// Repeats, run lengths and outcome mixes do not affect the verdict. Only these six counters must
// all be zero.
bool SoakSummary::Clean() const {
    return mismatches_ == 0 && hangs_ == 0 && crashes_ == 0 && portNotFree_ == 0 &&
           finalCountWrong_ == 0 && stuck_ == 0;
}

void SoakSummary::Print(std::FILE* out, uint64_t seed, int64_t wallMs) const {
    std::fprintf(out, "\n=== fault soak summary (seed %llu) ===\n",
                 static_cast<unsigned long long>(seed));
    std::fprintf(out, "%-34s %8d\n", "runs", runs_);
    std::fprintf(out, "%-34s %8d\n", "worker runs (repeats included)", workerRuns_);
    std::fprintf(out, "%-34s %8d\n", "runs repeated by the front end", repeated_);
    std::fprintf(out, "%-34s %8d\n", "mismatches", mismatches_);
    std::fprintf(out, "%-34s %8d\n", "hangs (over the bound)", hangs_);
    std::fprintf(out, "%-34s %8d\n", "simulator crashes", crashes_);
    std::fprintf(out, "%-34s %8d\n", "port not free afterwards", portNotFree_);
    std::fprintf(out, "%-34s %8d\n", "runs without exactly one final", finalCountWrong_);
    std::fprintf(out, "%-34s %8d\n", "workers that never ended", stuck_);
    std::fprintf(out, "%-34s %8lld ms (%.0f%% of its bound at most)\n", "longest worker run",
                 static_cast<long long>(longestRunMs_), 100.0 * largestBoundShare_);
    // Milliseconds shown as seconds, so 65432 prints as 65.4 s.
    std::fprintf(out, "%-34s %8.1f s\n", "wall time", wallMs / 1000.0);

    std::fprintf(out, "\noutcomes (last worker run of each run):\n");
    for (const auto& [outcome, count] : outcomes_)
        std::fprintf(out, "  %-20s %6d\n", outcome.c_str(), count);

    std::fprintf(out, "\noutcomes by kind of port:\n");
    for (const auto& [transport, outcomes] : outcomesByTransport_) {
        std::string line;
        for (const auto& [outcome, count] : outcomes)
            line += "  " + outcome + " x" + std::to_string(count);
        std::fprintf(out, "  %-22s%s\n", transport.c_str(), line.c_str());
    }

    std::fprintf(out, "\noutcomes by fault:\n");
    for (const auto& [fault, outcomes] : outcomesByFault_) {
        std::string line;
        for (const auto& [outcome, count] : outcomes)
            line += "  " + outcome + " x" + std::to_string(count);
        std::fprintf(out, "  %-22s%s\n", fault.c_str(), line.c_str());
    }
    std::fprintf(out, "\nresult: %s\n", Clean() ? "PASS" : "FAIL");
}

} // namespace klx::soak
