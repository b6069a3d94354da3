// klx56-sim: a simulated KLX56 logger on a pseudo-terminal.

#include "klx/Version.h"
#include "sim/PtyServer.h"
#include "sim/SimOptions.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int StopPipe[2] = {-1, -1};

// Only a write to the pipe: the main loop sees it, stops and writes its files.
extern "C" void OnStopSignal(int) {
    const int saved = errno;
    const char c = 's';
    [[maybe_unused]] ssize_t n = write(StopPipe[1], &c, 1);
    errno = saved;
}

} // namespace

int main(int argc, char** argv) {
    const klx::sim::TSimOptions options = klx::sim::ParseSimOptions(argc, argv);
    if (options.Version) {
        std::printf("klx56-sim %s\n", klx::kVersion);
        return 0;
    }
    if (options.Help) {
        std::fputs(klx::sim::SimHelpText().c_str(), stdout);
        return 0;
    }
    if (!options.Ok) {
        std::fprintf(stderr, "klx56-sim: %s (see --help)\n", options.Error.c_str());
        return 2;
    }
    if (pipe(StopPipe) != 0)
        return 1;
    fcntl(StopPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    klx::sim::TPtyServer server(options.Config);
    std::string error;
    if (!server.Open(error)) {
        std::fprintf(stderr, "klx56-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", server.SlavePath().c_str());
    std::fflush(stdout);
    return server.Run(StopPipe[0]);
}
