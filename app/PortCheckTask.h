#pragma once
// The window's port check: run on a thread of its own, as a run is, so that the window keeps
// drawing; its findings handed back to the window's thread as report lines once the window's
// sink has brought it the notification PortCheckDone.

#include "app/PortCheck.h"
#include "link/Notifications.h"
#include "link/Run.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace klx {

// The report window's lines of a check: a heading, then one line per finding.
std::vector<std::string> PortCheckReportLines(const std::string& port,
                                              const std::vector<Finding>& findings);

class PortCheckTask {
public:
    // env's null members mean the system's ports and clock; system null: the running system's.
    PortCheckTask(LinkEnvironment env, std::shared_ptr<NotificationSink> sink,
                  std::shared_ptr<const PortCheckSystem> system = nullptr);
    // Stops a check still going and waits for it (it ends at its next exchange).
    ~PortCheckTask();
    PortCheckTask(const PortCheckTask&) = delete;
    PortCheckTask& operator=(const PortCheckTask&) = delete;

    // Starts the check of port; false while one goes.
    bool Start(const std::string& port);
    bool Running() const;
    // The finished check's lines, once; nothing while it goes or after they were taken.
    std::optional<std::vector<std::string>> TakeLines();

private:
    LinkEnvironment env_;
    std::shared_ptr<NotificationSink> sink_;
    std::shared_ptr<const PortCheckSystem> system_;
    mutable std::mutex mutex_;
    bool running_ = false;
    std::optional<std::vector<std::string>> lines_;
    // Last, so that the thread ends before what it uses goes.
    std::jthread thread_;
};

} // namespace klx
