/*
 * Runs one simulator as a child process through test::ChildProcess, with its standard error going
 * to a file. Start accepts the first line of standard output only if it is a path starting with
 * '/' or a name containing "://". Stop sends SIGTERM and waits, falling back to Kill. Kill sends
 * SIGKILL and sets killed_, so Describe then reports "killed" rather than the raw wait status. The
 * destructor calls Kill, so a child still running when the wrapper goes away gets SIGKILL.
 */
#include "SimChild.h"

#include <csignal>
#include <stdexcept>
#include <sys/wait.h>

namespace klx::soak {

SimChild::~SimChild() {
    Kill();
}

bool SimChild::Start(const std::string& program, const std::vector<std::string>& args,
                     const std::string& stderrFile, std::string& error) {
    try {
        child_ = std::make_unique<test::ChildProcess>(program, args, std::vector<std::string>{}, "",
                                                      stderrFile, true);
    } catch (const std::exception&) {
        error = "cannot start " + program;
        return false;
    }
    slavePath_ = child_->FirstLine(5000);
    const bool path = !slavePath_.empty() && slavePath_[0] == '/';
    const bool network = slavePath_.find("://") != std::string::npos;
    if (!path && !network) {
        error = "simulator printed no terminal path or port name";
        Kill();
        return false;
    }
    return true;
}

bool SimChild::Running() {
    // A negative Wait(0) means the child has not ended yet.
    return child_ && child_->Wait(0) < 0;
}

bool SimChild::WaitExit(int timeoutMs) {
    return !child_ || child_->Wait(timeoutMs) >= 0;
}

bool SimChild::Stop(int timeoutMs, std::string& how) {
    if (!child_) {
        how = "not started";
        return false;
    }
    child_->Signal(SIGTERM);
    // WaitExit is true when there is no child, but child_ was checked above.
    if (!WaitExit(timeoutMs)) {
        Kill();
        how = "did not stop on SIGTERM, killed";
        return false;
    }
    how = Describe();
    const int status = child_->RawStatus();
    // Only a normal exit with status 0 counts. A signal death or a nonzero exit gives false, with
    // the reason in how.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void SimChild::Kill() {
    if (!child_ || child_->Exited())
        return;
    child_->Signal(SIGKILL);
    // killed_ is set even if this 5000 ms wait runs out before the child is reaped.
    child_->Wait(5000);
    killed_ = true;
}

std::string SimChild::Describe() const {
    if (killed_)
        return "killed";
    const int status = child_->RawStatus();
    if (WIFSIGNALED(status))
        return "died of signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    return "unknown end";
}

} // namespace klx::soak
