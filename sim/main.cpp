// klx56-sim: simulated KLX56 loggers on pseudo-terminals or on the network.

#include "klx/Version.h"
#include "sim/NetServer.h"
#include "sim/PtyServer.h"
#include "sim/SimOptions.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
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

    // Every logger is served on a thread of its own; they share only the stop descriptor, which
    // none of them reads, so a stop signal stays pending and is seen by all.
    std::vector<std::unique_ptr<klx::sim::SimServer>> servers;
    for (const klx::sim::SimConfig& config : options.loggers) {
        if (config.net.kind == klx::sim::ServeKind::Pty)
            servers.push_back(std::make_unique<klx::sim::PtyServer>(config));
        else
            servers.push_back(std::make_unique<klx::sim::NetServer>(config));
        std::string error;
        if (!servers.back()->Open(error)) {
            std::fprintf(stderr, "klx56-sim: %s\n", error.c_str());
            return 1;
        }
    }
    for (const auto& server : servers)
        std::printf("%s\n", server->PortName().c_str());
    std::fflush(stdout);
    int status = 0;
    if (servers.size() == 1) {
        status = servers.front()->Run(stopFd);
    } else {
        std::vector<int> statuses(servers.size(), 0);
        {
            std::vector<std::jthread> threads;
            for (size_t i = 0; i < servers.size(); ++i)
                threads.emplace_back([&, i] { statuses[i] = servers[i]->Run(stopFd); });
        }
        status = *std::max_element(statuses.begin(), statuses.end());
    }
    close(stopFd);
    return status;
}
