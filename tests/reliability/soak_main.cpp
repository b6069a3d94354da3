// Fault soak: many consecutive updates against the simulated logger, each over a kind of port and
// with a fault drawn at random, every outcome checked against what the logger ended up holding.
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
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

#ifndef KLX_SIM_PATH
// Used only when the build does not define KLX_SIM_PATH; --sim replaces it for one invocation.
#define KLX_SIM_PATH "klx56-sim"
#endif

namespace {

struct SoakArgs {
    int32_t runs = 100;
    uint64_t seed = 1;
    // Counted in seconds and checked only before a run starts, so a run that has already begun
    // always finishes, even past the limit.
    int64_t maxSeconds = 0; // 0: no limit
    std::string simProgram = KLX_SIM_PATH;
    std::string workDir;
    bool keepFiles = false;
    // Zero is accepted and turns the automatic repeats off; a negative value makes ParseArgs fail.
    int32_t maxRepeats = 4;
    int32_t allowanceMs = 30;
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

// Reads argv left to right, and a repeated option overwrites its earlier value. It returns false
// on an unknown option, on an option whose value is missing, or on a value out of range; main then
// prints the usage and exits with 2.
bool ParseArgs(int argc, char** argv, SoakArgs& a) {
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        // Moves i past the value it takes, so the loop does not read that value as an option. If
        // the option is the last argument, it returns false, the else-if chain falls through to
        // the final else, and the parse fails; for example, "--runs" alone fails.
        auto value = [&](const char*& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (opt == "--keep-files") {
            a.keepFiles = true;
        } else if (opt == "--runs" && value(v)) {
            // Text that is not a number gives 0 here, and the check at the end rejects it because
            // runs must be above zero.
            a.runs = std::atoi(v);
        } else if (opt == "--seed" && value(v)) {
            // Base 0 takes the seed as decimal, as hex with a 0x prefix, or as octal with a
            // leading 0.
            a.seed = std::strtoull(v, nullptr, 0);
        } else if (opt == "--max-seconds" && value(v)) {
            a.maxSeconds = std::atoll(v);
        } else if (opt == "--sim" && value(v)) {
            a.simProgram = v;
        } else if (opt == "--max-repeats" && value(v)) {
            a.maxRepeats = std::atoi(v);
        } else if (opt == "--work-dir" && value(v)) {
            a.workDir = v;
        } else if (opt == "--allowance-ms" && value(v)) {
            a.allowanceMs = std::atoi(v);
        } else {
            return false;
        }
    }
    // The ranges are checked only after every option has been read, so the order of the options
    // does not matter.
    return a.runs > 0 && a.maxRepeats >= 0 && a.allowanceMs > 0;
}

} // namespace

int main(int argc, char** argv) {
    SoakArgs args;
    if (!ParseArgs(argc, argv, args)) {
        Usage();
        return 2;
    }
    // With SIGPIPE ignored, a write to a simulator that has hung up returns an error instead of
    // ending the whole soak process.
    std::signal(SIGPIPE, SIG_IGN);
    if (args.workDir.empty()) {
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // array. The folder name it produces is then copied into workDir.
        char dir[] = "/tmp/klx-soak-XXXXXX";
        if (!mkdtemp(dir)) {
            std::perror("mkdtemp");
            return 1;
        }
        args.workDir = dir;
    } else {
        // A folder named for this soak is made, as a temporary one would be; otherwise every run
        // would fail on its first file and look like a simulator that cannot start.
        std::error_code ec;
        std::filesystem::create_directories(args.workDir, ec);
        if (ec) {
            std::fprintf(stderr, "cannot make the work folder %s: %s\n", args.workDir.c_str(),
                         ec.message().c_str());
            return 1;
        }
    }

    klx::soak::SoakSettings settings;
    settings.simProgram = args.simProgram;
    settings.workDir = args.workDir;
    settings.maxRepeats = args.maxRepeats;
    settings.exchangeAllowanceMs = args.allowanceMs;
    settings.keepFiles = args.keepFiles;

    std::printf("fault soak: %d runs, seed %llu, simulator %s, files in %s\n", args.runs,
                static_cast<unsigned long long>(args.seed), args.simProgram.c_str(),
                args.workDir.c_str());
    // The header is flushed so it appears ahead of the run lines when stdout is a pipe.
    std::fflush(stdout);

    // Every run's update goes on this thread. One that cannot be ended stops the soak, and is
    // joined only after the summary has been printed.
    klx::RunThread worker;
    // Every random choice, both the preset here and the fault plan in DrawFaultPlan, is taken from
    // this one generator in run order, so --seed fixes the whole sequence of draws.
    std::mt19937_64 rng(args.seed);
    klx::soak::SoakSummary summary;
    const auto start = std::chrono::steady_clock::now();
    auto elapsedMs = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    for (int32_t i = 1; i <= args.runs; ++i) {
        // With --max-seconds 60, the loop stops before any run that would start at 60000 ms or
        // later. The i - 1 in the message counts the runs that actually finished.
        if (args.maxSeconds > 0 && elapsedMs() >= args.maxSeconds * 1000) {
            std::printf("time limit of %lld s reached after %d runs\n",
                        static_cast<long long>(args.maxSeconds), i - 1);
            break;
        }
        // Draws a preset uniformly from 1 through 6, both ends included.
        const int32_t preset = std::uniform_int_distribution<int32_t>(1, 6)(rng);
        // DrawFaultPlan is given the size of the chosen preset's image, so the plan is drawn
        // against that number of records.
        const auto records = static_cast<int32_t>(klx::soak::ImageDataRecords(preset).size());
        const klx::soak::FaultPlan plan = klx::soak::DrawFaultPlan(rng, preset, records);
        const klx::soak::RunResult result = klx::soak::RunOne(settings, plan, i, worker);
        // The result is added to the summary before the stuck check, so a run whose worker could
        // not be ended still counts in the summary.
        summary.Add(result);

        // The label and the outcome are padded into columns. PROBLEM marks a run whose result
        // lists problems, and each problem is printed on its own indented line below.
        std::printf("run %4d  preset %d%s  %-34s -> %-18s %zu worker run(s) %6.1f s%s\n", i,
                    plan.preset, plan.format ? " fmt" : "    ", plan.label.c_str(),
                    result.outcome.c_str(), result.workerRuns.size(), result.totalMs / 1000.0,
                    result.problems.empty() ? "" : "  PROBLEM");
        for (const std::string& p : result.problems)
            std::printf("          %s\n", p.c_str());
        std::fflush(stdout);
        // The loop breaks only after the run's line and problems are printed, and the summary is
        // still printed after the loop.
        if (result.stuck) {
            std::printf("a worker could not be ended; stopping the soak\n");
            break;
        }
    }
    summary.Print(stdout, args.seed, elapsedMs());
    // Exit codes: 0 when the summary is clean, 1 otherwise or when setup fails, and 2 for bad
    // options.
    return summary.Clean() ? 0 : 1;
}
