// Peak resident memory and time of the day's tally of a large run log: read as a stream
// (TallyRunLogFile), then the whole log read into memory first and tallied from there, in one
// run, so that the ratio of the two is measured on one machine at one time. The stream goes
// first: the peak only grows, so its figure is not raised by the other.
//
// Usage: run_log_summary_bench [lines]   (default 300000, about 170 MB)

#include "app/RunLog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

long PeakKiB() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double SecondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// A result line as update --log writes it, about 560 bytes.
std::string LogLine(size_t i) {
    return "{\"event\":\"result\",\"port\":\"/dev/ttyUSB" + std::to_string(i % 8) +
           "\",\"code\":" + (i % 50 == 0 ? "30" : "0") +
           ",\"text\":\"Update KLX56 V1.69 succesfully completed.\",\"repeats\":0,"
           "\"board\":{\"class\":\"KLX56\",\"platform\":\"P2\",\"print\":\"B\",\"bootloader\":3},"
           "\"image\":{\"version\":\"1.69\",\"date\":\"2024-03-01\",\"sha256\":\"" +
           std::string(64, 'a') +
           "\",\"signature\":{\"state\":\"signed\",\"keyId\":\"0123456789ABCDEF\","
           "\"trustedComment\":\"KLX56 V1.69 release build\"}},"
           "\"started\":\"2026-12-17T08:00:00+01:00\",\"ended\":\"2026-12-17T08:01:40+01:00\","
           "\"program\":\"klx56-cli\",\"programVersion\":\"2.1.0\",\"computer\":\"bench-pc\","
           "\"station\":\"line " +
           std::to_string(i % 4) + "\",\"operator\":\"Ann\"}\n";
}

} // namespace

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 300000;
    if (lines <= 0) {
        std::fprintf(stderr, "usage: run_log_summary_bench [lines]\n");
        return 2;
    }
    char path[] = "/tmp/klx-run-log-bench-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return 1;
    ::close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        for (long i = 0; i < lines; ++i)
            out << LogLine(static_cast<size_t>(i));
    }
    std::ifstream sizeOf(path, std::ios::binary | std::ios::ate);
    const double megabytes = static_cast<double>(sizeOf.tellg()) / 1e6;

    const long base = PeakKiB();
    auto start = SteadyClock::now();
    klx::RunLogTally streamed;
    if (klx::TallyRunLogFile(path, "2026-12-17", {}, streamed))
        return 1;
    const double streamSeconds = SecondsSince(start);
    const long streamPeak = PeakKiB();

    start = SteadyClock::now();
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const klx::RunLogTally whole = klx::TallyRunLog(text.str(), "2026-12-17");
    const double wholeSeconds = SecondsSince(start);
    const long wholePeak = PeakKiB();
    ::unlink(path);

    if (streamed.rows.size() != whole.rows.size())
        return 1;
    const double streamGrowth = static_cast<double>(streamPeak - base);
    const double wholeGrowth = static_cast<double>(wholePeak - base);
    std::printf("run log of %ld lines, %.1f MB, %zu rows\n", lines, megabytes,
                streamed.rows.size());
    std::printf("  as a stream:     peak +%8.0f KiB, %6.2f s\n", streamGrowth, streamSeconds);
    std::printf("  whole in memory: peak +%8.0f KiB, %6.2f s\n", wholeGrowth, wholeSeconds);
    std::printf("  memory ratio whole/stream: %.0f\n", wholeGrowth / std::max(1.0, streamGrowth));
    return 0;
}
