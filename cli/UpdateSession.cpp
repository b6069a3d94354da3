#include "cli/UpdateSession.h"

#include "app/RunController.h"
#include "cli/ExitStatus.h"
#include "link/Failure.h"
#include "link/Notifications.h"

#include <chrono>
#include <memory>

namespace klx::cli {

namespace {

constexpr int32_t kPollMs = 50;

class Session {
public:
    Session(const SessionSettings& settings, Console& console, Clock& clock,
            const std::atomic<bool>& interrupted)
        : settings_(settings), console_(console), clock_(clock), interrupted_(interrupted),
          controller_(RunControllerSetup{sink_, settings.env, settings.maxRestarts, true}) {}

    int Run() {
        ShowStart();
        controller_.Start(settings_.port, settings_.update, settings_.catalogue,
                          interrupted_.load());
        for (;;) {
            std::optional<Notification> n = NextNotification();
            if (!n) {
                console_.Note("the run stopped reporting; giving up");
                return kExitFatal;
            }
            if (auto status = Handle(*n))
                return *status;
        }
    }

private:
    void ShowStart() { cli::ShowStart(console_, settings_.port); }

    // A Ctrl+C holds for every run that follows it, also one started by a repeat.
    void CancelWhenInterrupted() {
        if (interrupted_.load())
            controller_.Cancel();
    }

    std::optional<Notification> NextNotification() {
        int32_t silentMs = 0;
        while (silentMs < settings_.runSilenceLimitMs) {
            // Looked at before every notification too: a busy run leaves no quiet moment.
            CancelWhenInterrupted();
            if (auto n = sink_->WaitPop(std::chrono::milliseconds(kPollMs)))
                return n;
            silentMs += kPollMs;
        }
        return std::nullopt;
    }

    // The exit status once the session is over, nothing while it goes on.
    std::optional<int> Handle(const Notification& n) {
        const RunController::Step step = controller_.Handle(n, settings_.port);
        ShowStep(console_, n, step, settings_.maxRestarts);
        switch (step.next) {
        case RunController::Next::None:
            return std::nullopt;
        case RunController::Next::Finished:
            return step.exitStatus;
        case RunController::Next::RepeatAfterPause:
            clock_.SleepMs(kCommRestartWaitMs);
            break;
        case RunController::Next::RepeatNow:
            break;
        }
        ShowStart();
        // A Ctrl+C during the pause makes the repeat start cancelled.
        CancelWhenInterrupted();
        controller_.Repeat(controller_.Settings());
        return std::nullopt;
    }

    const SessionSettings& settings_;
    Console& console_;
    Clock& clock_;
    const std::atomic<bool>& interrupted_;
    std::shared_ptr<QueueSink> sink_ = std::make_shared<QueueSink>();
    RunController controller_;
};

} // namespace

void ShowStart(Console& console, const std::string& port) {
    console.Report("Start at serial port \"" + port + "\"");
    console.Progress(0);
}

void ShowStep(Console& console, const Notification& n, const RunController::Step& step,
              int32_t maxRestarts) {
    const NotificationOutcome& out = step.shown;
    if (!out.known)
        return;
    if (out.progress)
        console.Progress(*out.progress);
    if (out.beep)
        console.Beep();
    if (out.report) {
        if (n.code == NotifyCode::Progress)
            console.ProgressReport(n.value, *out.report);
        else
            console.Report(*out.report);
    }
    if (out.message)
        console.Final(*out.message);
    if (step.next != RunController::Next::Finished)
        return;
    if (step.repeatsExhausted) {
        console.Note("no more automatic repeats (--max-restarts " + std::to_string(maxRestarts) +
                     ")");
        console.Final(step.exitStatus == ToInt(FailureCode::Communication)
                          ? kNoAnswerHint
                          : kRepeatedProgrammingErrorText);
    }
    if (step.leftInBootloader)
        console.Note(kWaitingInBootloaderText);
}

int RunUpdateSession(const SessionSettings& settings, Console& console, Clock& clock,
                     const std::atomic<bool>& interrupted) {
    Session session(settings, console, clock, interrupted);
    return session.Run();
}

} // namespace klx::cli
