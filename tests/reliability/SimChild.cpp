#include "SimChild.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace klx::soak {

namespace {

using SteadyClock = std::chrono::steady_clock;

int64_t MsSince(SteadyClock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since)
        .count();
}

// Reads up to the first newline, bounded in time; whatever came when the time is up.
std::string ReadFirstLine(int fd, int timeoutMs) {
    std::string line;
    const auto start = SteadyClock::now();
    while (MsSince(start) < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        char c;
        if (read(fd, &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    return line;
}

} // namespace

TSimChild::~TSimChild() {
    if (FPid > 0 && !FExited)
        Kill();
}

bool TSimChild::Start(const std::string& program, const std::vector<std::string>& args,
                      const std::string& stderrFile, std::string& error) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        error = "pipe failed";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        FPid = -1;
        close(out[0]);
        error = "cannot start " + program;
        return false;
    }
    FSlavePath = ReadFirstLine(out[0], 5000);
    // The simulator writes nothing else to standard output that the soak wants; a closed pipe
    // would make a later write of the simulator fail, but it only prints the path.
    close(out[0]);
    if (FSlavePath.empty() || FSlavePath[0] != '/') {
        error = "simulator printed no terminal path";
        Kill();
        return false;
    }
    return true;
}

bool TSimChild::Running() {
    if (FPid <= 0 || FExited)
        return false;
    const pid_t r = waitpid(FPid, &FStatus, WNOHANG);
    if (r == FPid)
        FExited = true;
    return !FExited;
}

bool TSimChild::WaitExit(int timeoutMs) {
    const auto start = SteadyClock::now();
    while (!FExited) {
        if (!Running())
            break;
        if (MsSince(start) >= timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool TSimChild::Stop(int timeoutMs, std::string& how) {
    if (FPid <= 0) {
        how = "not started";
        return false;
    }
    if (Running())
        kill(FPid, SIGTERM);
    if (!WaitExit(timeoutMs)) {
        Kill();
        how = "did not stop on SIGTERM, killed";
        return false;
    }
    how = Describe();
    return WIFEXITED(FStatus) && WEXITSTATUS(FStatus) == 0;
}

void TSimChild::Kill() {
    if (FPid <= 0 || FExited)
        return;
    kill(FPid, SIGKILL);
    waitpid(FPid, &FStatus, 0);
    FExited = true;
    FKilled = true;
}

std::string TSimChild::Describe() const {
    if (FKilled)
        return "killed";
    if (WIFSIGNALED(FStatus))
        return "died of signal " + std::to_string(WTERMSIG(FStatus));
    if (WIFEXITED(FStatus))
        return "exit status " + std::to_string(WEXITSTATUS(FStatus));
    return "unknown end";
}

} // namespace klx::soak
