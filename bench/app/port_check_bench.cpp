// The port check's time per port, against klx56-sim: on its pseudo-terminal (a logger in its
// firmware, and none answering: the longest a local port takes), on its rfc2217 listener, and
// through ser2net set up as docs/network-ports.md advises and with its defaults. Each port is
// checked several times; the median and the longest are printed, with the check's own findings
// of the round trip and held replies.
//
// Usage: port_check_bench [REPEATS]   (default 5)

#include "app/PortCheck.h"
#include "link/Clock.h"
#include "link/PortFactory.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Ser2NetServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>

namespace {

using namespace klx;
using namespace klx::test;

struct Setup {
    const char* name;
    std::vector<std::string> simArgs;
    std::string scheme;
    std::optional<Ser2NetAccepter> ser2net;
    Ser2NetForwarding forwarding = Ser2NetForwarding::AtOnce;
};

} // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char pattern[] = "/tmp/klx-check-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const std::string dir = pattern;
    const std::vector<Setup> setups = {
        {"pseudo-terminal, logger in its firmware", {"--baud", "9600"}, "", std::nullopt},
        {"pseudo-terminal, no logger answering",
         {"--no-reply", "identity:100000"},
         "",
         std::nullopt},
        {"klx56-sim rfc2217 listener",
         {"--baud", "9600", "--listen", "rfc2217:0"},
         "rfc2217",
         std::nullopt},
        {"ser2net rfc2217, forwarding at once", {"--baud", "9600"}, "", Ser2NetAccepter::Rfc2217},
        {"ser2net rfc2217, its defaults",
         {"--baud", "9600"},
         "",
         Ser2NetAccepter::Rfc2217,
         Ser2NetForwarding::Defaults},
    };
    std::printf("%-42s %10s %10s  %s\n", "port", "median s", "longest s", "held reply");
    const std::unique_ptr<PortCheckSystem> system = SystemPortCheck();
    for (const Setup& setup : setups) {
        std::vector<std::string> args = {"--preset", "3"};
        args.insert(args.end(), setup.simArgs.begin(), setup.simArgs.end());
        ChildProcess sim(KLX_SIM_PATH, args, {}, "", "", true);
        const std::string line = sim.FirstLine();
        std::string port = line;
        std::unique_ptr<Ser2NetServer> server;
        if (setup.ser2net) {
            server = std::make_unique<Ser2NetServer>(KLX_SER2NET_PATH, dir, line, *setup.ser2net,
                                                     setup.forwarding);
            port = server->Url();
        } else if (!setup.scheme.empty()) {
            std::smatch m;
            std::regex_search(line, m, std::regex("(\\d+)\\s*$"));
            port = setup.scheme + "://127.0.0.1:" + m[1].str();
        }
        std::vector<double> seconds;
        std::string held = "-";
        for (int i = 0; i < repeats; ++i) {
            PortFactory opener;
            const auto start = std::chrono::steady_clock::now();
            const std::vector<Finding> findings = CheckPort(port, {opener, SystemClock(), *system});
            seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            for (const Finding& f : findings)
                if (f.kind == FindingKind::HeldReply)
                    held = std::string(StatusWord(f.status)) +
                           (f.ms ? " " + std::to_string(*f.ms) + " ms" : "");
        }
        std::sort(seconds.begin(), seconds.end());
        std::printf("%-42s %10.3f %10.3f  %s\n", setup.name, seconds[seconds.size() / 2],
                    seconds.back(), held.c_str());
        server.reset();
        sim.Signal(SIGTERM);
        sim.Wait(5000);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
