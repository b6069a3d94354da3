// klx56-sim: a simulated KLX56 logger on a pseudo-terminal.

#include "klx/Version.h"
#include "sim/PtyServer.h"
#include "sim/SimOptions.h"

#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>
#include <unistd.h>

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

    klx::sim::PtyServer server(options.config);
    std::string error;
    if (!server.Open(error)) {
        std::fprintf(stderr, "klx56-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", server.SlavePath().c_str());
    std::fflush(stdout);
    const int status = server.Run(stopFd);
    close(stopFd);
    return status;
}
