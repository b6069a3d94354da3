// The run log's cost per line with the check of its path before each line (stat against fstat,
// so that a removed or rotated log is opened again) against the same appends without it, in one
// run: a station of 64 loggers appends one line per logger, round after round, into one log, both
// ways in turns so that a drift of the machine's load counts on both sides. The cost is set beside
// the shortest update a logger can have: the smallest built-in image's record lines sent and
// echoed at 9600 baud, a floor of the update's time.
//
// Usage: run_log_append_bench [rounds]   (default 200 rounds of 64 lines each way)

#include "app/RunLog.h"
#include "firmware/Catalogue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kLoggers = 64;

std::string LogLine(int logger) {
    klx::RunRecord record("/dev/ttyUSB" + std::to_string(logger));
    record.text = "Update KLX56 V1.69 succesfully completed.";
    const klx::LocalDateTime day{2026, 12, 17, 8, 0, 0, 60};
    return klx::RunLogLine(record, {"klx56-cli", "2.1.0", "bench-pc", "line 1", "Ann"}, day, day);
}

// Seconds for rounds of one line per logger.
double Append(klx::RunLogFile& file, int rounds) {
    const auto start = SteadyClock::now();
    for (int r = 0; r < rounds; ++r)
        for (int logger = 0; logger < kLoggers; ++logger)
            if (const std::error_code error = file.Append(LogLine(logger))) {
                std::fprintf(stderr, "cannot append: %s\n", error.message().c_str());
                std::exit(1);
            }
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// The fewest seconds an update of the smallest built-in image takes on the wire.
double ShortestUpdateSeconds() {
    const klx::Catalogue catalogue;
    double fewest = 0;
    for (int32_t slot = 1; slot <= klx::Catalogue::BuiltInCount(); ++slot) {
        double bytes = 0;
        for (int32_t i = 0; i <= catalogue.LastLine(slot); ++i)
            bytes += static_cast<double>(catalogue.Line(slot, i).size() + 2);
        // Sent and echoed, ten bits a byte.
        const double seconds = 2 * bytes * 10 / 9600;
        if (bytes > 0 && (fewest == 0 || seconds < fewest))
            fewest = seconds;
    }
    return fewest;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    if (rounds <= 0) {
        std::fprintf(stderr, "usage: run_log_append_bench [rounds]\n");
        return 2;
    }
    char dir[] = "/tmp/klx-run-log-append-XXXXXX";
    if (!::mkdtemp(dir))
        return 1;
    klx::RunLogFile followed(std::string(dir) + "/followed.log", klx::RunLogFile::Follow::Path);
    klx::RunLogFile held(std::string(dir) + "/held.log", klx::RunLogFile::Follow::OpenedFile);
    // Warm both files and the caches, then alternate in ten turns.
    Append(followed, 1);
    Append(held, 1);
    double withCheck = 0;
    double without = 0;
    const int turns = 10;
    for (int t = 0; t < turns; ++t) {
        const int share = std::max(1, rounds / turns);
        withCheck += Append(followed, share);
        without += Append(held, share);
    }
    const double lines = static_cast<double>(std::max(1, rounds / turns) * turns * kLoggers);
    const double perLineWith = withCheck / lines * 1e6;
    const double perLineWithout = without / lines * 1e6;
    const double update = ShortestUpdateSeconds();
    std::printf("run log append, %d loggers, %.0f lines each way\n", kLoggers, lines);
    std::printf("  with the path check:    %.2f us per line\n", perLineWith);
    std::printf("  without it:             %.2f us per line\n", perLineWithout);
    std::printf("  ratio:                  %.2f\n", perLineWith / perLineWithout);
    std::printf("  the check per line:     %.2f us\n", perLineWith - perLineWithout);
    std::printf("  shortest update:        %.1f s on the wire (smallest built-in image, 9600 "
                "baud)\n",
                update);
    std::printf("  a station round of %d lines with the check: %.3f ms, %.6f %% of one update\n",
                kLoggers, perLineWith * kLoggers / 1000, perLineWith * kLoggers / 1e4 / update);
    std::filesystem::remove_all(dir);
    return 0;
}
