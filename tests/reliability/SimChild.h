#pragma once
// One klx56-sim process for one soak run: started with its options, asked for its pseudo-
// terminal's path (or, with --listen, its network port's name), stopped with SIGTERM (so that it
// writes its files) or killed when it does not.

#include "tests/support/ChildProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace klx::soak {

class SimChild {
public:
    SimChild() = default;
    ~SimChild();
    SimChild(const SimChild&) = delete;
    SimChild& operator=(const SimChild&) = delete;

    // Starts the program and waits (bounded) for the first line of its standard output.
    // False, with the reason in error, when it did not start or printed no path or name.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::string& stderrFile, std::string& error);

    const std::string& SlavePath() const { return slavePath_; }

    // True while the process has not exited (reaps it when it has).
    bool Running();

    // SIGTERM, then a bounded wait; SIGKILL when it does not go. True when it ended on its own
    // terms: exit status 0 (after SIGTERM or by itself), not a crash or a forced kill.
    bool Stop(int timeoutMs, std::string& how);

    // Immediate SIGKILL and reap (a stuck run is being torn down).
    void Kill();

    // Waits, bounded, for the process to exit by itself; true when it has.
    bool WaitExit(int timeoutMs);

private:
    std::string Describe() const;

    std::unique_ptr<test::ChildProcess> child_;
    bool killed_ = false;
    std::string slavePath_;
};

} // namespace klx::soak
