// Peak resident memory of klx56-cli update against device servers that flood it, next to a
// normal network update, in one run of this program (wait4's ru_maxrss of the klx56-cli
// process). The flooding servers are the tests' hostile device server, in this process, on
// 127.0.0.1 only, bounded in bytes and time; the normal update goes to klx56-sim --listen.
//
// Usage: hostile_server_memory_bench [--preset P] [--budget-mib N] [--cli PATH] [--sim PATH]
//   Default: preset 5 (the smallest built-in image); each flooding server sends at most 256 MiB
//   and lives at most 60 s. --cli takes another build's klx56-cli, to set two builds side by side.

#include "bench/support/ChildProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostileDeviceServer.h"

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using klx::bench::Measured;
using klx::test::HostileDeviceServer;
using klx::test::Hostility;

Measured Update(const std::string& cli, const std::string& port) {
    return klx::bench::RunToExit(cli, {"update", "--yes", "--max-restarts", "0", "--port", port});
}

void Print(const char* what, const Measured& m, long reference, double sentMib) {
    std::printf("%-34s %9.3f %10ld %+11ld %10.1f %5d\n", what, m.seconds, m.peakKib,
                m.peakKib - reference, sentMib, m.status);
    std::fflush(stdout);
}

int ListenedPort(const std::string& line) {
    std::smatch m;
    if (!std::regex_search(line, m, std::regex("(\\d+)\\s*$")))
        throw std::runtime_error("klx56-sim did not say where it listens: " + line);
    return std::stoi(m[1]);
}

} // namespace

int main(int argc, char** argv) {
    int preset = 5;
    uint64_t budgetMib = 256;
    std::string cli = KLX_CLI_PATH, sim = KLX_SIM_PATH;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--preset" && i + 1 < argc)
            preset = std::atoi(argv[++i]);
        else if (a == "--budget-mib" && i + 1 < argc)
            budgetMib = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--cli" && i + 1 < argc)
            cli = argv[++i];
        else if (a == "--sim" && i + 1 < argc)
            sim = argv[++i];
        else {
            std::fprintf(stderr, "usage: hostile_server_memory_bench [--preset P] [--budget-mib N] "
                                 "[--cli PATH] [--sim PATH]\n");
            return 2;
        }
    }
    // The user's own settings stay out of it.
    char folder[] = "/tmp/klx-memory-bench-XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    ::setenv("XDG_CONFIG_HOME", folder, 1);
    try {
        std::printf("klx56-cli update, preset %d; each flooding server sends at most %llu MiB\n",
                    preset, static_cast<unsigned long long>(budgetMib));
        std::printf("%-34s %9s %10s %11s %10s %5s\n", "", "wall s", "peak KiB", "vs normal",
                    "sent MiB", "exit");
        long reference = 0;
        for (const char* scheme : {"rfc2217", "socket"}) {
            klx::test::ChildProcess simulator(
                sim,
                {"--preset", std::to_string(preset), "--listen",
                 std::string(scheme == std::string("rfc2217") ? "rfc2217" : "tcp") + ":0"},
                {}, "", "", true);
            const int port = ListenedPort(simulator.FirstLine());
            const Measured normal =
                Update(cli, std::string(scheme) + "://127.0.0.1:" + std::to_string(port));
            simulator.Signal(SIGTERM);
            simulator.Wait(5000);
            if (reference == 0)
                reference = normal.peakKib;
            Print((std::string("normal update, ") + scheme).c_str(), normal, reference, 0);
        }
        const struct {
            const char* what;
            Hostility hostility;
            const char* scheme;
        } floods[] = {
            {"subnegotiation flood, rfc2217", Hostility::FloodSubnegotiation, "rfc2217"},
            {"data flood, rfc2217", Hostility::FloodData, "rfc2217"},
            {"data flood, socket", Hostility::FloodData, "socket"},
        };
        for (const auto& f : floods) {
            HostileDeviceServer server(f.hostility, std::string(f.scheme) == "rfc2217",
                                       budgetMib << 20, 60000);
            const Measured m = Update(cli, server.Url(f.scheme));
            Print(f.what, m, reference,
                  static_cast<double>(server.BytesSent()) / (1024.0 * 1024.0));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hostile_server_memory_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
