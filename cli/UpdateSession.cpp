#include "cli/UpdateSession.h"

#include "cli/ExitStatus.h"
#include "link/Failure.h"
#include "link/Notifications.h"
#include "ui/common/NotificationTexts.h"

#include <chrono>
#include <memory>

namespace klx::cli {

namespace {

constexpr int32_t POLL_MS = 50;
constexpr int32_t WORKER_END_WAIT_MS = 5000;

class Session {
public:
    Session(const CommThreadFactory& factory, const SessionSettings& settings, Console& console,
            Clock& clock, const std::atomic<bool>& interrupted)
        : factory_(factory), settings_(settings), console_(console), clock_(clock),
          interrupted_(interrupted) {}

    int Run() {
        StartRun(0);
        for (;;) {
            std::optional<Notification> n = NextNotification();
            if (!n) {
                console_.Note("the worker stopped reporting; giving up");
                return EXIT_FATAL;
            }
            if (auto status = Handle(*n))
                return *status;
        }
    }

private:
    void StartRun(int32_t cmd) {
        console_.Report("Start at serial port \"" + settings_.port + "\"");
        console_.Progress(0);
        // A Ctrl+C holds for every run that follows it, also one started by a repeat.
        CancelRequested = interrupted_.load();
        TCommThread::Start(factory_(sink_, cmd, settings_.port));
    }

    std::optional<Notification> NextNotification() {
        int32_t silentMs = 0;
        while (silentMs < settings_.workerSilenceLimitMs) {
            if (auto n = sink_->waitPop(std::chrono::milliseconds(POLL_MS)))
                return n;
            silentMs += POLL_MS;
            if (interrupted_)
                CancelRequested = true;
        }
        return std::nullopt;
    }

    bool MayRestart() const {
        return settings_.maxRestarts < 0 || restarts_ < settings_.maxRestarts;
    }

    // The exit status once the session is over, nothing while it goes on.
    std::optional<int> Handle(const Notification& n) {
        const NotificationOutcome out = DescribeNotification(n.code, n.value, settings_.port);
        if (!out.known)
            return std::nullopt;
        if (out.progress)
            console_.Progress(*out.progress);
        if (out.beep)
            console_.Beep();
        if (out.report)
            console_.Report(*out.report);
        if (out.message)
            console_.Final(*out.message);

        if (n.code == NOTIFY_SUCCESS)
            return Finish(EXIT_OK);
        if (n.code == NOTIFY_FAILURE && out.restart != RestartKind::Programming)
            return Finish(ExitStatusForFailure(n.value));

        if (out.restart == RestartKind::None)
            return std::nullopt;
        if (!MayRestart()) {
            console_.Note("no more automatic repeats (--max-restarts " +
                          std::to_string(settings_.maxRestarts) + ")");
            return Finish(out.restart == RestartKind::Communication
                              ? EXIT_COMMUNICATION
                              : ExitStatusForFailure(FAIL_PROGRAMMING));
        }
        ++restarts_;
        WaitForWorkerEnd();
        if (out.restart == RestartKind::Communication) {
            clock_.SleepMs(COMM_RESTART_WAIT_MS);
            StartRun(n.value);
        } else {
            StartRun(0);
        }
        return std::nullopt;
    }

    int Finish(int status) {
        WaitForWorkerEnd();
        return status;
    }

    // The final notification is posted after the port has been closed; the worker's thread
    // still has to return before the next run or the program's end.
    void WaitForWorkerEnd() { TCommThread::WaitForWorkers(WORKER_END_WAIT_MS); }

    const CommThreadFactory& factory_;
    const SessionSettings& settings_;
    Console& console_;
    Clock& clock_;
    const std::atomic<bool>& interrupted_;
    std::shared_ptr<QueueSink> sink_ = std::make_shared<QueueSink>();
    int32_t restarts_ = 0;
};

} // namespace

int ExitStatusForFailure(int32_t failure) {
    switch (failure) {
    case FAIL_PORT_OPEN:
    case FAIL_PORT_IO:
    case FAIL_CANCELLED:
    case FAIL_COMMUNICATION:
    case FAIL_NO_UPDATE:
    case FAIL_LAST_LINE:
    case FAIL_CONVERSION:
    case FAIL_PROGRAMMING:
    case FAIL_CLASS_AFTER_RESTART:
    case FAIL_BOOTLOADER_ANSWER:
    case FAIL_NO_MATCH:
    case FAIL_FORMAT:
    case FAIL_READ_INFO_ONLY:
        return failure;
    default:
        // Never 0: an unexpected fault must not read as success.
        return EXIT_FATAL;
    }
}

int RunUpdateSession(const CommThreadFactory& factory, const SessionSettings& settings,
                     Console& console, Clock& clock, const std::atomic<bool>& interrupted) {
    Session session(factory, settings, console, clock, interrupted);
    return session.Run();
}

} // namespace klx::cli
