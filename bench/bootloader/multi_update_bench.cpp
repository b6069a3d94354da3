// Several loggers updated at once by one klx56-cli against the same update of one logger alone,
// in one run of this program: klx56-cli update on N simulated loggers (one klx56-sim --count N;
// the command's lanes are a LaneSet over one queue) next to klx56-cli update on one such logger,
// each timed from start to exit, with the CPU time and the peak resident memory of the klx56-cli
// process (wait4) and the CPU time the simulator spent during the update (/proc/<pid>/stat).
//
// With --station the loggers are served on TCP (klx56-sim --listen tcp:0) and updated by
// klx56-cli station, a view of the station model, with one network slot per logger: each is
// timed from the start of the station to its last logger's result, and the station's CPU time
// and peak memory are read then (/proc), before a hang-up ends it.
//
// Usage: multi_update_bench [--loggers N] [--preset P] [--baud RATE | --unpaced] [--station]
//                           [--cli PATH] [--sim PATH]
//   Default: 8 loggers, preset 5 (the smallest built-in image), paced at 9600 baud; a paced
//   update takes minutes. The one logger alone runs before and after the N at once; their
//   mean is the reference, so a drift of the machine's load over the run counts on both sides.
//   The simulator's CPU shows whether it kept up: near one core, it paces late and the ratio
//   measures it rather than the updater. --sim takes another build's klx56-sim to compare two.

#include "bench/support/ChildProcess.h"
#include "tests/support/ChildProcess.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using klx::bench::Measured;

// klx56-sim serving count loggers; their ports.
struct Sims {
    std::unique_ptr<klx::test::ChildProcess> process;
    std::vector<std::string> ports;
};

Sims StartSims(const std::string& sim, int count, int preset, int baud, bool network) {
    std::vector<std::string> args = {"--count", std::to_string(count), "--preset",
                                     std::to_string(preset)};
    if (network)
        args.insert(args.end(), {"--listen", "tcp:0"});
    if (baud > 0)
        args.insert(args.end(), {"--baud", std::to_string(baud)});
    Sims s;
    s.process = std::make_unique<klx::test::ChildProcess>(sim, args, std::vector<std::string>{}, "",
                                                          "", true);
    for (int i = 0; i < count; ++i) {
        s.ports.push_back(s.process->FirstLine());
        if (s.ports.back().empty())
            throw std::runtime_error("the simulated loggers did not start");
    }
    return s;
}

void Stop(Sims& s) {
    s.process->Signal(SIGTERM);
    s.process->Wait(5000);
}

struct Round {
    Measured cli;
    double simCpuSeconds = 0; // the simulator's, from the start of the update to its end
};

// klx56-cli station on one network slot per simulated logger, until every logger has its
// result; then a hang-up ends it.
Round Station(const std::string& cli, Sims& sims) {
    const std::string log = "/tmp/multi_update_bench_" + std::to_string(getpid()) + ".log";
    std::remove(log.c_str());
    std::vector<std::string> args = {"station", "--yes", "--json", "--max-restarts",
                                     "0",       "--log", log};
    for (size_t i = 0; i < sims.ports.size(); ++i)
        args.insert(args.end(), {"--slot", "L" + std::to_string(i + 1) + "=" + sims.ports[i]});
    Round r;
    const auto start = std::chrono::steady_clock::now();
    klx::test::ChildProcess station(cli, args, std::vector<std::string>{}, "", "", true);
    size_t results = 0, passed = 0;
    while (results < sims.ports.size()) {
        const std::string line = station.FirstLine(30 * 60 * 1000);
        if (line.empty())
            throw std::runtime_error("the station ended or fell silent before every result");
        if (line.find("\"event\":\"result\"") == std::string::npos)
            continue;
        ++results;
        if (line.find("\"code\":0,") != std::string::npos)
            ++passed;
        else
            std::fprintf(stderr, "%s\n", line.c_str());
    }
    r.cli.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cli.cpuSeconds = klx::bench::CpuSecondsSoFar(station.Pid());
    r.cli.peakKib = klx::bench::PeakKibSoFar(station.Pid());
    r.cli.status = passed == results ? 0 : 1;
    station.Signal(SIGHUP);
    station.Wait(10000);
    std::remove(log.c_str());
    return r;
}

// One update of `loggers` simulated loggers, on a simulator of its own.
Round Update(const std::string& cli, const std::string& sim, int loggers, int preset, int baud,
             bool station) {
    Sims sims = StartSims(sim, loggers, preset, baud, station);
    if (station) {
        const double simBefore = klx::bench::CpuSecondsSoFar(sims.process->Pid());
        Round r = Station(cli, sims);
        r.simCpuSeconds = klx::bench::CpuSecondsSoFar(sims.process->Pid()) - simBefore;
        Stop(sims);
        return r;
    }
    std::vector<std::string> args = {"update", "--yes", "--max-restarts", "0"};
    for (const auto& p : sims.ports)
        args.insert(args.end(), {"--port", p});
    const double simBefore = klx::bench::CpuSecondsSoFar(sims.process->Pid());
    Round r;
    r.cli = klx::bench::RunToExit(cli, args);
    r.simCpuSeconds = klx::bench::CpuSecondsSoFar(sims.process->Pid()) - simBefore;
    Stop(sims);
    return r;
}

void Print(const char* what, const Round& r, int loggers) {
    const Measured& m = r.cli;
    std::printf("%-12s %7d %9.3f %9.3f %12.4f %10ld %15.0f %9.3f %12.4f %9.3f %5d\n", what, loggers,
                m.seconds, m.cpuSeconds, m.cpuSeconds / loggers, m.peakKib,
                static_cast<double>(m.peakKib) / loggers, r.simCpuSeconds,
                r.simCpuSeconds / loggers, r.simCpuSeconds / m.seconds, m.status);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    int loggers = 8, preset = 5, baud = 9600;
    bool station = false;
    std::string cli = KLX_CLI_PATH, sim = KLX_SIM_PATH;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--loggers" && i + 1 < argc)
            loggers = std::max(1, std::atoi(argv[++i]));
        else if (a == "--preset" && i + 1 < argc)
            preset = std::atoi(argv[++i]);
        else if (a == "--baud" && i + 1 < argc)
            baud = std::max(1, std::atoi(argv[++i]));
        else if (a == "--unpaced")
            baud = 0;
        else if (a == "--station")
            station = true;
        else if (a == "--cli" && i + 1 < argc)
            cli = argv[++i];
        else if (a == "--sim" && i + 1 < argc)
            sim = argv[++i];
        else {
            std::fprintf(stderr, "usage: multi_update_bench [--loggers N] [--preset P] "
                                 "[--baud RATE | --unpaced] [--station] [--cli PATH] "
                                 "[--sim PATH]\n");
            return 2;
        }
    }
    try {
        if (baud > 0)
            std::printf("paced at %d baud", baud);
        else
            std::printf("unpaced");
        std::printf(", preset %d: klx56-cli %s, one logger alone and %d at once\n", preset,
                    station ? "station (network slots)" : "update", loggers);
        std::printf("%-12s %7s %9s %9s %12s %10s %15s %9s %12s %9s %5s\n", "", "loggers", "wall s",
                    "cpu s", "cpu s/logger", "peak KiB", "peak KiB/logger", "sim cpu s",
                    "sim s/logger", "sim cores", "exit");
        const Round alone1 = Update(cli, sim, 1, preset, baud, station);
        Print("alone", alone1, 1);
        const Round together = Update(cli, sim, loggers, preset, baud, station);
        Print("at once", together, loggers);
        const Round alone2 = Update(cli, sim, 1, preset, baud, station);
        Print("alone again", alone2, 1);

        const double reference = (alone1.cli.seconds + alone2.cli.seconds) / 2;
        std::printf("ratio (%d at once / one alone): %.4f\n", loggers,
                    together.cli.seconds / reference);
        std::printf("extra peak memory per further logger: %.0f KiB\n",
                    loggers > 1
                        ? static_cast<double>(together.cli.peakKib -
                                              (alone1.cli.peakKib + alone2.cli.peakKib) / 2) /
                              (loggers - 1)
                        : 0.0);
        return alone1.cli.status == 0 && alone2.cli.status == 0 && together.cli.status == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "multi_update_bench: %s\n", e.what());
        return 1;
    }
}
