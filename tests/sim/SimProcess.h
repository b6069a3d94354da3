#pragma once
// Runs klx56-sim as a child process and talks to it over its pseudo-terminal, as the updater
// would: raw port, purge before each exchange, reads bounded by a time-out.

#include "SimTestKit.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace klx::sim::test {

using SteadyClock = std::chrono::steady_clock;

inline int64_t ElapsedMs(SteadyClock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since)
        .count();
}

class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args) {
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> all = {KLX_SIM_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&FPid, KLX_SIM_PATH, &actions, nullptr, argv.data(), environ) != 0)
            FPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        FOut = out[0];
        FFirstLine = ReadLine(5000);
    }

    ~SimProcess() {
        ClosePort();
        if (FPid > 0) {
            int status;
            if (!Stop(status, 3000)) {
                kill(FPid, SIGKILL);
                waitpid(FPid, &status, 0);
            }
        }
        if (FOut >= 0)
            close(FOut);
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
        kill(FPid, SIGTERM);
        return WaitExit(status, timeoutMs);
    }
    bool WaitExit(int& status, int timeoutMs) {
        const auto start = SteadyClock::now();
        while (ElapsedMs(start) < timeoutMs) {
            const pid_t r = waitpid(FPid, &status, WNOHANG);
            if (r == FPid) {
                FPid = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    std::string ReadLine(int timeoutMs) {
        std::string line;
        const auto start = SteadyClock::now();
        char c;
        while (ElapsedMs(start) < timeoutMs) {
            pollfd p{FOut, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            if (read(FOut, &c, 1) != 1 || c == '\n')
                break;
            line += c;
        }
        return line;
    }

    pid_t FPid = -1;
    int FOut = -1;
    int FPort = -1;
    bool FPortFailed = false;
    std::string FFirstLine;
};

} // namespace klx::sim::test
