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
        : child_(KLX_SIM_PATH, args, {}, "", "", true), firstLine_(child_.FirstLine(5000)) {}

    ~SimProcess() {
        ClosePort();
        int status;
        if (!child_.Exited())
            Stop(status, 3000); // whatever is left is killed by the child's own end
    }

    // The first line of standard output: the pseudo-terminal's path.
    const std::string& FirstLine() const { return firstLine_; }
    // The line after those read so far: with --count N, the next logger's port.
    std::string NextLine(int timeoutMs = 5000) { return child_.FirstLine(timeoutMs); }

    // Opens the port in raw mode; false when it cannot be opened.
    bool OpenPort(const std::string& path = {}) {
        ClosePort();
        port_ = open((path.empty() ? firstLine_ : path).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (port_ < 0)
            return false;
        termios tio{};
        tcgetattr(port_, &tio);
        cfmakeraw(&tio);
        return tcsetattr(port_, TCSANOW, &tio) == 0;
    }
    void ClosePort() {
        if (port_ >= 0)
            close(port_);
        port_ = -1;
    }

    // One try: purge, write, read up to `expect` bytes within the time-out.
    Bytes Exchange(const Bytes& request, size_t expect, int timeoutMs = 500) {
        // Input only, as the updater does: on a pseudo-terminal an output flush would also
        // discard what the simulator has not read yet.
        tcflush(port_, TCIFLUSH);
        if (write(port_, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            portFailed_ = true;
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
            pollfd p{port_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0)
                break;
            uint8_t buf[256];
            const ssize_t n = read(port_, buf, std::min(sizeof buf, expect - got.size()));
            if (n <= 0) {
                portFailed_ = true; // the far end is gone
                break;
            }
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }
    // A port call failed, as it does once the simulator has hung up.
    bool PortFailed() const { return portFailed_; }

    bool Stop(int& status, int timeoutMs) {
        child_.Signal(SIGTERM);
        return WaitExit(status, timeoutMs);
    }
    // status as waitpid gives it.
    bool WaitExit(int& status, int timeoutMs) {
        if (child_.Wait(timeoutMs) < 0)
            return false;
        status = child_.RawStatus();
        return true;
    }

private:
    klx::test::ChildProcess child_;
    int port_ = -1;
    bool portFailed_ = false;
    std::string firstLine_;
};

} // namespace klx::sim::test
