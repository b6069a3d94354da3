#pragma once
// Runs klx56-sim as a child process and talks to it over its pseudo-terminal, as the updater
// would: raw port, purge before each exchange, reads bounded by a time-out.

#include "SimTestKit.h"
#include "tests/support/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace klx::sim::test {

using SteadyClock = std::chrono::steady_clock;

inline int64_t ElapsedMs(SteadyClock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since)
        .count();
}

class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args)
        : FChild(KLX_SIM_PATH, args, {}, "", "", true), FFirstLine(FChild.FirstLine(5000)) {}

    ~SimProcess() {
        ClosePort();
        int status;
        if (!FChild.Exited())
            Stop(status, 3000); // whatever is left is killed by the child's own end
    }

    // The first line of standard output: the pseudo-terminal's path.
    const std::string& FirstLine() const { return FFirstLine; }

    // Opens the port in raw mode; false when it cannot be opened.
    bool OpenPort(const std::string& path = {}) {
        ClosePort();
        FPort = open((path.empty() ? FFirstLine : path).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (FPort < 0)
            return false;
        termios tio{};
        tcgetattr(FPort, &tio);
        cfmakeraw(&tio);
        return tcsetattr(FPort, TCSANOW, &tio) == 0;
    }
    void ClosePort() {
        if (FPort >= 0)
            close(FPort);
        FPort = -1;
    }

    // One try: purge, write, read up to `expect` bytes within the time-out.
    Bytes Exchange(const Bytes& request, size_t expect, int timeoutMs = 500) {
        // Input only, as the updater does: on a pseudo-terminal an output flush would also
        // discard what the simulator has not read yet.
        tcflush(FPort, TCIFLUSH);
        if (write(FPort, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            FPortFailed = true;
        return Read(expect, timeoutMs);
    }
    Bytes Exchange(const std::string& line, size_t expect, int timeoutMs = 500) {
        return Exchange(Bytes(line.begin(), line.end()), expect, timeoutMs);
    }
    Bytes Read(size_t expect, int timeoutMs) {
        Bytes got;
        const auto start = SteadyClock::now();
        while (got.size() < expect) {
            const int64_t left = timeoutMs - ElapsedMs(start);
            if (left <= 0)
                break;
            pollfd p{FPort, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0)
                break;
            uint8_t buf[256];
            const ssize_t n = read(FPort, buf, std::min(sizeof buf, expect - got.size()));
            if (n <= 0) {
                FPortFailed = true; // the far end is gone
                break;
            }
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }
    // A port call failed, as it does once the simulator has hung up.
    bool PortFailed() const { return FPortFailed; }

    bool Stop(int& status, int timeoutMs) {
        FChild.Signal(SIGTERM);
        return WaitExit(status, timeoutMs);
    }
    // status as waitpid gives it.
    bool WaitExit(int& status, int timeoutMs) {
        if (FChild.Wait(timeoutMs) < 0)
            return false;
        status = FChild.RawStatus();
        return true;
    }

private:
    klx::test::ChildProcess FChild;
    int FPort = -1;
    bool FPortFailed = false;
    std::string FFirstLine;
};

} // namespace klx::sim::test
