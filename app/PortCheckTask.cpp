/*
 * Runs the port check on a thread of its own and hands its report lines back to the window's
 * thread. Start marks the task running and launches the thread, which runs CheckPort, stores the
 * lines and clears running_ under mutex_, then posts PortCheckDone. The window then calls
 * TakeLines, which returns the lines exactly once.
 */
#include "app/PortCheckTask.h"

#include "app/ShownText.h"
#include "link/PortFactory.h"

#include <utility>

namespace klx {

std::vector<std::string> PortCheckReportLines(const std::string& port,
                                              const std::vector<Finding>& findings) {
    // The heading says "something is wrong" only when a finding is a failure; warnings alone still
    // give "nothing is wrong".
    std::vector<std::string> lines{
        "Check of port " + TerminalText(port) +
        (AnyFailure(findings) ? ": something is wrong" : ": nothing is wrong")};
    for (const Finding& finding : findings)
        lines.push_back(FindingLine(finding));
    return lines;
}

PortCheckTask::PortCheckTask(LinkEnvironment env, std::shared_ptr<NotificationSink> sink,
                             std::shared_ptr<const PortCheckSystem> system)
    : env_(env), sink_(std::move(sink)),
      system_(system ? std::move(system)
                     : std::shared_ptr<const PortCheckSystem>(SystemPortCheck())) {}

PortCheckTask::~PortCheckTask() {
    // Assigning an empty jthread requests stop on a running check and joins it, before the members
    // it uses are destroyed.
    thread_ = {};
}

bool PortCheckTask::Start(const std::string& port) {
    {
        std::lock_guard lock(mutex_);
        if (running_)
            return false;
        running_ = true;
        // Dropping the last check's lines makes TakeLines return nothing while this check goes.
        lines_.reset();
    }
    // The previous check's thread has ended (it was no longer running); joined here.
    thread_ = std::jthread([this, port](std::stop_token stop) {
        // Without an opener in env, the thread owns a PortFactory that lives until the check is
        // over.
        std::unique_ptr<PortFactory> systemPorts;
        PortOpener* ports = env_.ports;
        if (!ports) {
            systemPorts = std::make_unique<PortFactory>();
            ports = systemPorts.get();
        }
        std::vector<std::string> lines = PortCheckReportLines(
            port,
            CheckPort(port, {*ports, env_.clock ? *env_.clock : SystemClock(), *system_}, stop));
        {
            // The lines are stored and running_ is cleared in one locked step, so whoever sees the
            // check ended also finds its lines.
            std::lock_guard lock(mutex_);
            lines_ = std::move(lines);
            running_ = false;
        }
        // The notification is posted after the lock is released, so a handler that calls TakeLines
        // at once does not wait on it.
        if (sink_)
            sink_->Post(NotifyCode::PortCheckDone, 0);
    });
    return true;
}

bool PortCheckTask::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::optional<std::vector<std::string>> PortCheckTask::TakeLines() {
    std::lock_guard lock(mutex_);
    // The exchange leaves lines_ empty, so a second call returns nothing.
    return std::exchange(lines_, std::nullopt);
}

} // namespace klx
