#pragma once
// Child processes for tests that run the programs (the simulated logger, the command-line tool):
// a program started with its own arguments and environment, standard output and error in files
// or a pipe, every wait bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace klx::test {

inline std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class ChildProcess {
public:
    // Starts program with args; stdout and stderr go to the given files (empty: /dev/null),
    // stdin is /dev/null. env entries "NAME=value" replace those of this process. With
    // pipeStdout, standard output goes to a pipe that FirstLine reads instead.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, const std::string& outPath,
                 const std::string& errPath, bool pipeStdout = false) {
        std::vector<std::string> argStore = {program};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        std::vector<std::string> envStore = env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const auto& own : env)
                replaced = replaced || own.rfind(name, 0) == 0;
            if (!replaced)
                envStore.push_back(entry);
        }
        std::vector<char*> envp;
        for (auto& e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        int pipeFds[2] = {-1, -1};
        if (pipeStdout && ::pipe2(pipeFds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (pipeStdout)
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1,
                                             outPath.empty() ? "/dev/null" : outPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2,
                                         errPath.empty() ? "/dev/null" : errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int rc =
            ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (pipeStdout) {
            ::close(pipeFds[1]);
            pipe_ = pipeFds[0];
        }
        if (rc != 0)
            throw std::runtime_error("cannot start " + program);
    }

    ~ChildProcess() {
        if (!exited_) {
            ::kill(pid_, SIGKILL);
            Wait(2000);
        }
        if (pipe_ >= 0)
            ::close(pipe_);
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The first line written to the stdout pipe, or empty after the timeout.
    std::string FirstLine(int timeoutMs = 5000) {
        std::string line;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{pipe_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char c;
            if (::read(pipe_, &c, 1) != 1)
                break;
            if (c == '\n')
                return line;
            line += c;
        }
        return {};
    }

    // Closes the reading end of the stdout pipe: the program's next write finds no reader.
    void CloseOutputPipe() {
        if (pipe_ >= 0)
            ::close(pipe_);
        pipe_ = -1;
    }

    void Signal(int sig) {
        if (!exited_)
            ::kill(pid_, sig);
    }

    // The exit status (128 + signal when killed by one), or -1 when it did not end in time.
    int Wait(int timeoutMs) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!exited_) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exited_ = true;
                rawStatus_ = status;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status_;
    }

    pid_t Pid() const { return pid_; }
    bool Exited() const { return exited_; }
    // The status as waitpid gave it, once the process has exited.
    int RawStatus() const { return rawStatus_; }

private:
    pid_t pid_ = -1;
    int pipe_ = -1;
    bool exited_ = false;
    int status_ = -1;
    int rawStatus_ = 0;
};

} // namespace klx::test
