#include "SoakSummary.h"

#include <algorithm>

namespace klx::soak {

void TSoakSummary::Add(const TRunResult& run) {
    ++FRuns;
    FWorkerRuns += static_cast<int32_t>(run.WorkerRuns.size());
    if (run.WorkerRuns.size() > 1)
        ++FRepeated;
    FMismatches += run.Mismatch;
    FHangs += run.Hang;
    FCrashes += run.SimCrash;
    FPortNotFree += run.PortNotFree;
    FFinalCountWrong += run.FinalCountWrong;
    FStuck += run.Stuck;
    for (const TWorkerRun& w : run.WorkerRuns) {
        FLongestRunMs = std::max(FLongestRunMs, w.ElapsedMs);
        if (w.BoundMs > 0)
            FLargestBoundShare =
                std::max(FLargestBoundShare, static_cast<double>(w.ElapsedMs) / w.BoundMs);
    }
    ++FOutcomes[run.Outcome];
    ++FOutcomesByFault[run.Plan.Kind][run.Outcome];
}

bool TSoakSummary::Clean() const {
    return FMismatches == 0 && FHangs == 0 && FCrashes == 0 && FPortNotFree == 0 &&
           FFinalCountWrong == 0 && FStuck == 0;
}

void TSoakSummary::Print(std::FILE* out, uint64_t seed, int64_t wallMs) const {
    std::fprintf(out, "\n=== fault soak summary (seed %llu) ===\n",
                 static_cast<unsigned long long>(seed));
    std::fprintf(out, "%-34s %8d\n", "runs", FRuns);
    std::fprintf(out, "%-34s %8d\n", "worker runs (repeats included)", FWorkerRuns);
    std::fprintf(out, "%-34s %8d\n", "runs repeated by the front end", FRepeated);
    std::fprintf(out, "%-34s %8d\n", "mismatches", FMismatches);
    std::fprintf(out, "%-34s %8d\n", "hangs (over the bound)", FHangs);
    std::fprintf(out, "%-34s %8d\n", "simulator crashes", FCrashes);
    std::fprintf(out, "%-34s %8d\n", "port not free afterwards", FPortNotFree);
    std::fprintf(out, "%-34s %8d\n", "runs without exactly one final", FFinalCountWrong);
    std::fprintf(out, "%-34s %8d\n", "workers that never ended", FStuck);
    std::fprintf(out, "%-34s %8lld ms (%.0f%% of its bound at most)\n", "longest worker run",
                 static_cast<long long>(FLongestRunMs), 100.0 * FLargestBoundShare);
    std::fprintf(out, "%-34s %8.1f s\n", "wall time", wallMs / 1000.0);

    std::fprintf(out, "\noutcomes (last worker run of each run):\n");
    for (const auto& [outcome, count] : FOutcomes)
        std::fprintf(out, "  %-20s %6d\n", outcome.c_str(), count);

    std::fprintf(out, "\noutcomes by fault:\n");
    for (const auto& [fault, outcomes] : FOutcomesByFault) {
        std::string line;
        for (const auto& [outcome, count] : outcomes)
            line += "  " + outcome + " x" + std::to_string(count);
        std::fprintf(out, "  %-22s%s\n", fault.c_str(), line.c_str());
    }
    std::fprintf(out, "\nresult: %s\n", Clean() ? "PASS" : "FAIL");
}

} // namespace klx::soak
