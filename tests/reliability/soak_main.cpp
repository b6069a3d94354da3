// Fault soak: many consecutive updates against the simulated logger, each with a fault drawn at
// random, every outcome checked against what the logger ended up holding.
//
//   klx_fault_soak [--runs N] [--seed S] [--max-seconds T] [--sim PATH] [--max-repeats R]
//                  [--work-dir DIR] [--keep-files] [--allowance-ms MS]

#include "FaultPlan.h"
#include "SoakRun.h"
#include "SoakSummary.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>

#ifndef KLX_SIM_PATH
#define KLX_SIM_PATH "klx56-sim"
#endif

namespace {

struct TArgs {
    int32_t Runs = 100;
    uint64_t Seed = 1;
    int64_t MaxSeconds = 0; // 0: no limit
    std::string SimProgram = KLX_SIM_PATH;
    std::string WorkDir;
    bool KeepFiles = false;
    int32_t MaxRepeats = 4;
    int32_t AllowanceMs = 30;
};

void Usage() {
    std::fputs("usage: klx_fault_soak [--runs N] [--seed S] [--max-seconds T] [--sim PATH]\n"
               "                      [--max-repeats R] [--work-dir DIR] [--keep-files]\n"
               "                      [--allowance-ms MS]\n"
               "  --runs N          updates to run (default 100)\n"
               "  --seed S          seed of the fault draw (default 1)\n"
               "  --max-seconds T   start no new run after T seconds (default: no limit)\n"
               "  --sim PATH        the simulator program\n"
               "  --max-repeats R   automatic repeats after failure 13 or 44 (default 4)\n"
               "  --work-dir DIR    where records and transcripts go (default: a new temp dir)\n"
               "  --keep-files      keep them for runs without a problem too\n"
               "  --allowance-ms MS time per exchange on top of the protocol's waits (30)\n",
               stderr);
}

bool ParseArgs(int argc, char** argv, TArgs& a) {
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        auto value = [&](const char*& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (opt == "--keep-files") {
            a.KeepFiles = true;
        } else if (opt == "--runs" && value(v)) {
            a.Runs = std::atoi(v);
        } else if (opt == "--seed" && value(v)) {
            a.Seed = std::strtoull(v, nullptr, 0);
        } else if (opt == "--max-seconds" && value(v)) {
            a.MaxSeconds = std::atoll(v);
        } else if (opt == "--sim" && value(v)) {
            a.SimProgram = v;
        } else if (opt == "--max-repeats" && value(v)) {
            a.MaxRepeats = std::atoi(v);
        } else if (opt == "--work-dir" && value(v)) {
            a.WorkDir = v;
        } else if (opt == "--allowance-ms" && value(v)) {
            a.AllowanceMs = std::atoi(v);
        } else {
            return false;
        }
    }
    return a.Runs > 0 && a.MaxRepeats >= 0 && a.AllowanceMs > 0;
}

} // namespace

int main(int argc, char** argv) {
    TArgs args;
    if (!ParseArgs(argc, argv, args)) {
        Usage();
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    if (args.WorkDir.empty()) {
        char dir[] = "/tmp/klx-soak-XXXXXX";
        if (!mkdtemp(dir)) {
            std::perror("mkdtemp");
            return 1;
        }
        args.WorkDir = dir;
    }

    klx::soak::TSoakSettings settings;
    settings.SimProgram = args.SimProgram;
    settings.WorkDir = args.WorkDir;
    settings.MaxRepeats = args.MaxRepeats;
    settings.ExchangeAllowanceMs = args.AllowanceMs;
    settings.KeepFiles = args.KeepFiles;

    std::printf("fault soak: %d runs, seed %llu, simulator %s, files in %s\n", args.Runs,
                static_cast<unsigned long long>(args.Seed), args.SimProgram.c_str(),
                args.WorkDir.c_str());
    std::fflush(stdout);

    std::mt19937_64 rng(args.Seed);
    klx::soak::TSoakSummary summary;
    const auto start = std::chrono::steady_clock::now();
    auto elapsedMs = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    for (int32_t i = 1; i <= args.Runs; ++i) {
        if (args.MaxSeconds > 0 && elapsedMs() >= args.MaxSeconds * 1000) {
            std::printf("time limit of %lld s reached after %d runs\n",
                        static_cast<long long>(args.MaxSeconds), i - 1);
            break;
        }
        const int32_t preset = std::uniform_int_distribution<int32_t>(1, 6)(rng);
        const auto records = static_cast<int32_t>(klx::soak::ImageDataRecords(preset).size());
        const klx::soak::TFaultPlan plan = klx::soak::DrawFaultPlan(rng, preset, records);
        const klx::soak::TRunResult result = klx::soak::RunOne(settings, plan, i);
        summary.Add(result);

        std::printf("run %4d  preset %d%s  %-34s -> %-18s %zu worker run(s) %6.1f s%s\n", i,
                    plan.Preset, plan.Format ? " fmt" : "    ", plan.Label.c_str(),
                    result.Outcome.c_str(), result.WorkerRuns.size(), result.TotalMs / 1000.0,
                    result.Problems.empty() ? "" : "  PROBLEM");
        for (const std::string& p : result.Problems)
            std::printf("          %s\n", p.c_str());
        std::fflush(stdout);
        if (result.Stuck) {
            std::printf("a worker could not be ended; stopping the soak\n");
            break;
        }
    }
    summary.Print(stdout, args.Seed, elapsedMs());
    return summary.Clean() ? 0 : 1;
}
