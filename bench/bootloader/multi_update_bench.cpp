// Several loggers updated at once by one klx56-cli against the same update of one logger alone,
// in one run of this program: klx56-cli update on N simulated loggers paced at 9600 baud (one
// klx56-sim --count N) next to klx56-cli update on one such logger, each timed from start to
// exit, with the CPU time and the peak resident memory of the klx56-cli process (wait4).
//
// Usage: multi_update_bench [--loggers N] [--preset P] [--unpaced] [--cli PATH] [--sim PATH]
//   Default: 8 loggers, preset 5 (the smallest built-in image), paced at 9600 baud; a paced
//   update takes minutes. The one logger alone runs before and after the N at once; their
//   mean is the reference, so a drift of the machine's load over the run counts on both sides.

#include "tests/support/ChildProcess.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Measured {
    int status = -1;
    double seconds = 0;
    double cpuSeconds = 0; // user + system of klx56-cli
    long peakKb = 0;       // its peak resident set
};

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Runs klx56-cli with args, its output thrown away, and waits for it.
Measured RunCli(const std::string& cli, const std::vector<std::string>& args) {
    std::vector<std::string> store = {cli};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const auto start = SteadyClock::now();
    const int rc = posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + cli);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        throw std::runtime_error("wait4");
    Measured m;
    m.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    m.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    m.peakKb = usage.ru_maxrss;
    return m;
}

// klx56-sim serving count loggers; their ports.
struct Sims {
    std::unique_ptr<klx::test::ChildProcess> process;
    std::vector<std::string> ports;
};

Sims StartSims(const std::string& sim, int count, int preset, bool paced) {
    std::vector<std::string> args = {"--count", std::to_string(count), "--preset",
                                     std::to_string(preset)};
    if (paced)
        args.insert(args.end(), {"--baud", "9600"});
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

Measured Update(const std::string& cli, const std::vector<std::string>& ports) {
    std::vector<std::string> args = {"update", "--yes", "--max-restarts", "0"};
    for (const auto& p : ports)
        args.insert(args.end(), {"--port", p});
    return RunCli(cli, args);
}

void Print(const char* what, const Measured& m, int loggers) {
    std::printf("%-14s %7d %9.3f %9.3f %12.4f %10ld %14.0f %6d\n", what, loggers, m.seconds,
                m.cpuSeconds, m.cpuSeconds / loggers, m.peakKb,
                static_cast<double>(m.peakKb) / loggers, m.status);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    int loggers = 8, preset = 5;
    bool paced = true;
    std::string cli = KLX_CLI_PATH, sim = KLX_SIM_PATH;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--loggers" && i + 1 < argc)
            loggers = std::max(1, std::atoi(argv[++i]));
        else if (a == "--preset" && i + 1 < argc)
            preset = std::atoi(argv[++i]);
        else if (a == "--unpaced")
            paced = false;
        else if (a == "--cli" && i + 1 < argc)
            cli = argv[++i];
        else if (a == "--sim" && i + 1 < argc)
            sim = argv[++i];
        else {
            std::fprintf(stderr, "usage: multi_update_bench [--loggers N] [--preset P] "
                                 "[--unpaced] [--cli PATH] [--sim PATH]\n");
            return 2;
        }
    }
    try {
        std::printf("%s, preset %d: klx56-cli update, one logger alone and %d at once\n",
                    paced ? "paced at 9600 baud" : "unpaced", preset, loggers);
        std::printf("%-14s %7s %9s %9s %12s %10s %14s %6s\n", "", "loggers", "wall s", "cpu s",
                    "cpu s/logger", "peak KiB", "peak KiB/logger", "exit");
        Sims before = StartSims(sim, 1, preset, paced);
        const Measured alone1 = Update(cli, before.ports);
        Stop(before);
        Print("alone", alone1, 1);

        Sims many = StartSims(sim, loggers, preset, paced);
        const Measured together = Update(cli, many.ports);
        Stop(many);
        Print("at once", together, loggers);

        Sims after = StartSims(sim, 1, preset, paced);
        const Measured alone2 = Update(cli, after.ports);
        Stop(after);
        Print("alone again", alone2, 1);

        const double reference = (alone1.seconds + alone2.seconds) / 2;
        std::printf("ratio (%d at once / one alone): %.4f\n", loggers,
                    together.seconds / reference);
        std::printf("extra peak memory per further logger: %.0f KiB\n",
                    loggers > 1 ? static_cast<double>(together.peakKb -
                                                      (alone1.peakKb + alone2.peakKb) / 2) /
                                      (loggers - 1)
                                : 0.0);
        return alone1.status == 0 && alone2.status == 0 && together.status == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "multi_update_bench: %s\n", e.what());
        return 1;
    }
}
