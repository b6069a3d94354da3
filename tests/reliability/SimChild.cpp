#include "SimChild.h"

#include <csignal>
#include <stdexcept>
#include <sys/wait.h>

namespace klx::soak {

TSimChild::~TSimChild() {
    Kill();
}

bool TSimChild::Start(const std::string& program, const std::vector<std::string>& args,
                      const std::string& stderrFile, std::string& error) {
    try {
        FChild = std::make_unique<test::ChildProcess>(program, args, std::vector<std::string>{}, "",
                                                      stderrFile, true);
    } catch (const std::exception&) {
        error = "cannot start " + program;
        return false;
    }
    FSlavePath = FChild->FirstLine(5000);
    if (FSlavePath.empty() || FSlavePath[0] != '/') {
        error = "simulator printed no terminal path";
        Kill();
        return false;
    }
    return true;
}

bool TSimChild::Running() {
    return FChild && FChild->Wait(0) < 0;
}

bool TSimChild::WaitExit(int timeoutMs) {
    return !FChild || FChild->Wait(timeoutMs) >= 0;
}

bool TSimChild::Stop(int timeoutMs, std::string& how) {
    if (!FChild) {
        how = "not started";
        return false;
    }
    FChild->Signal(SIGTERM);
    if (!WaitExit(timeoutMs)) {
        Kill();
        how = "did not stop on SIGTERM, killed";
        return false;
    }
    how = Describe();
    const int status = FChild->RawStatus();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void TSimChild::Kill() {
    if (!FChild || FChild->Exited())
        return;
    FChild->Signal(SIGKILL);
    FChild->Wait(5000);
    FKilled = true;
}

std::string TSimChild::Describe() const {
    if (FKilled)
        return "killed";
    const int status = FChild->RawStatus();
    if (WIFSIGNALED(status))
        return "died of signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    return "unknown end";
}

} // namespace klx::soak
