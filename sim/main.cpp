// klx56-sim: simulated KLX56 loggers on pseudo-terminals or on the network.

#include "app/FileSizeSignal.h"
#include "klx/Version.h"
#include "sim/NetServer.h"
#include "sim/PtyServer.h"
#include "sim/ServeLoop.h"
#include "sim/SimOptions.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    klx::IgnoreFileSizeSignal();
    const klx::sim::SimOptions options = klx::sim::ParseSimOptions(argc, argv);
    if (options.version) {
        std::printf("klx56-sim %s\n", klx::kVersion);
        return 0;
    }
    if (options.help) {
        std::fputs(klx::sim::SimHelpText().c_str(), stdout);
        return 0;
    }
    if (!options.ok) {
        std::fprintf(stderr, "klx56-sim: %s (see --help)\n", options.error.c_str());
        return 2;
    }
    // SIGINT and SIGTERM are not delivered but read from a descriptor: the main loop sees it
    // readable, stops and writes its files, and no handler needs a process-wide variable.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &stopSignals, nullptr) != 0)
        return 1;
    const int stopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (stopFd < 0)
        return 1;
    std::signal(SIGPIPE, SIG_IGN);

    // All loggers are served from this one thread: their pacing wakes it once for all the
    // bytes due in a frame, where a thread each would wake once per logger and byte.
    std::vector<std::unique_ptr<klx::sim::SimServer>> servers;
    std::vector<klx::sim::SimServer*> served;
    for (const klx::sim::SimConfig& config : options.loggers) {
        if (config.net.kind == klx::sim::ServeKind::Pty)
            servers.push_back(std::make_unique<klx::sim::PtyServer>(config));
        else
            servers.push_back(std::make_unique<klx::sim::NetServer>(config));
        served.push_back(servers.back().get());
        std::string error;
        if (!servers.back()->Open(error)) {
            std::fprintf(stderr, "klx56-sim: %s\n", error.c_str());
            return 1;
        }
    }
    for (const auto& server : servers)
        std::printf("%s\n", server->PortName().c_str());
    std::fflush(stdout);
    const int status = klx::sim::ServeAll(served, stopFd);
    close(stopFd);
    return status;
}
