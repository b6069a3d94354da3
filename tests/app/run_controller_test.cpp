// The run controller on its own, as a front end drives it: what each notification leads to,
// the automatic repeats after silence (13) and after a programming error (10 with 44) with
// their bound, the two Cancel policies and the exit statuses. Real runs against the modelled
// logger on the fake clock where the run matters, bare notifications where only the decision
// does.

#include "app/RunController.h"
#include "link/Failure.h"
#include "link/NotificationQueue.h"
#include "link/Notifications.h"

#include "tests/bootloader/UpdateFixture.h"

#include <gmock/gmock.h>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace klx::test {
namespace {

using Next = RunController::Next;
using namespace std::chrono_literals;

// A logger that echoes the second record of the first run wrong, once.
std::function<std::string(int, const std::string&)> WrongEchoOnce() {
    // Shared so that every copy of the returned function counts echoes together.
    auto echoes = std::make_shared<int>(0);
    return [echoes](int k, const std::string& line) {
        ++*echoes;
        std::string e = line;
        // Only the second echo made while the first argument is 1 is changed: characters 9 and 11
        // swap, then 10 and 12. The line must be at least 13 characters long.
        if (k == 1 && *echoes == 2) {
            std::swap(e[9], e[11]);
            std::swap(e[10], e[12]);
        }
        return e;
    };
}

class RunControllerTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        UseShortUpdateInBootloader();
    }

    // The expectations show maxRepeats -1 puts no bound on repeats and 0 allows none. cancelHolds
    // picks between the two Cancel policies tested below.
    std::unique_ptr<RunController> Make(int32_t maxRepeats, bool cancelHolds = false) {
        return std::make_unique<RunController>(RunControllerSetup{
            queue, LinkEnvironment{&port, &clock, nullptr}, maxRepeats, cancelHolds});
    }

    void Start(RunController& controller) {
        controller.Start("ttyTEST", settings, std::make_shared<const Catalogue>(catalogue));
    }

    // Hands the current run's notifications to the controller up to its final one.
    RunController::Step ToFinal(RunController& controller) {
        // Each popped notification is handed to the controller, and only the step made from the
        // final one is returned. A 10s gap ends the loop with a failure and an empty Step.
        for (;;) {
            const std::optional<Notification> n = queue->WaitPop(10s);
            if (!n) {
                ADD_FAILURE() << "the run did not end";
                return {};
            }
            const RunController::Step step = controller.Handle(*n, "ttyTEST");
            if (IsFinalNotification(n->code))
                return step;
        }
    }

    std::shared_ptr<QueueSink> queue = std::make_shared<QueueSink>();
};

TEST_F(RunControllerTest, RepeatsFollowTheFinalCodesWithinTheirBound) {
    const struct {
        const char* what;
        std::function<void()> arrange;
        int32_t maxRepeats;
        std::vector<Next> finals; // what each run's final notification led to
        int32_t status;
        bool exhausted;
        LoggerState logger; // where the last run that heard the logger left it
    } cases[] = {
        {"success", [] {}, -1, {Next::Finished}, 0, false, LoggerState::Application},
        {"silent once, then success",
         [this] {
             // Out of the bootloader and silent for five boot identities, so the first run ends in
             // silence and the repeat succeeds.
             logger.inBootloader = false;
             logger.silentBootIdentities = 5;
         },
         -1,
         {Next::RepeatAfterPause, Next::Finished},
         0,
         false,
         LoggerState::Application},
        {"a wrong echo once, then success",
         [this] { logger.echo = WrongEchoOnce(); },
         -1,
         {Next::RepeatNow, Next::Finished},
         0,
         false,
         LoggerState::Application},
        {"silent, no repeat allowed",
         [this] {
             // Silence far beyond any number of repeats, so every run ends unheard.
             logger.blClass = kClassBl3;
             logger.silentBootIdentities = 1000;
         },
         0,
         {Next::Finished},
         ToInt(FailureCode::Communication),
         true,
         LoggerState::Unheard},
        {"silent through two repeats",
         [this] {
             logger.blClass = kClassBl3;
             logger.silentBootIdentities = 1000;
         },
         2,
         {Next::RepeatAfterPause, Next::RepeatAfterPause, Next::Finished},
         ToInt(FailureCode::Communication),
         true,
         LoggerState::Unheard},
        {"a wrong echo in every run, one repeat allowed",
         [this] { EchoEveryThirdRecordWrong(); },
         1,
         {Next::RepeatNow, Next::Finished},
         ToInt(FailureCode::Programming),
         true,
         LoggerState::Bootloader},
        {"no image matches",
         [this] { logger.print = 99; },
         -1,
         {Next::Finished},
         ToInt(FailureCode::NoMatch),
         false,
         LoggerState::Bootloader},
        {"identity read only",
         [this] { settings.readInfoOnly = true; },
         -1,
         {Next::Finished},
         ToInt(FailureCode::ReadInfoOnly),
         false,
         LoggerState::Bootloader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The logger and settings are reset before SetUp so that each case starts from defaults,
        // not from what the previous case arranged.
        logger = LoggerModel();
        settings = UpdateSettings();
        SetUp();
        c.arrange();
        auto controller = Make(c.maxRepeats);
        Start(*controller);
        std::vector<Next> finals;
        RunController::Step step;
        for (;;) {
            step = ToFinal(*controller);
            finals.push_back(step.next);
            // Only the two repeat steps start another run; any other step is the last one.
            if (step.next != Next::RepeatAfterPause && step.next != Next::RepeatNow)
                break;
            // Between a final notification that asks for a repeat and the Repeat call, the
            // controller still counts as busy.
            EXPECT_TRUE(controller->Busy());
            controller->Repeat(controller->Settings());
        }
        EXPECT_EQ(finals, c.finals);
        EXPECT_EQ(step.exitStatus, c.status);
        EXPECT_EQ(step.repeatsExhausted, c.exhausted);
        EXPECT_EQ(step.logger, c.logger);
        // Every run after the first is a repeat. For example, "silent through two repeats" has
        // three finals and so two repeats.
        EXPECT_EQ(controller->Repeats(), static_cast<int32_t>(c.finals.size()) - 1);
        EXPECT_FALSE(controller->Busy());
    }
}

// The decision alone, from the codes: no run is needed to make it.
TEST(RunControllerDecision, EachFinalCodeLeadsToItsStep) {
    // cases give the state before the notification and the step it must lead to.
    const struct {
        const char* what;
        int32_t maxRepeats;
        int32_t repeatsBefore; // communication repeats handled first
        Notification n;
        Next next;
        int32_t status;
        bool exhausted;
    } cases[] = {
        {"silence", -1, 0, {NotifyCode::CommRestart, 7}, Next::RepeatAfterPause, 0, false},
        {"programming error",
         -1,
         0,
         {NotifyCode::Failure, ToInt(FailureCode::Programming)},
         Next::RepeatNow,
         0,
         false},
        {"success", -1, 0, {NotifyCode::Success, 0}, Next::Finished, 0, false},
        {"no answer",
         -1,
         0,
         {NotifyCode::Failure, ToInt(FailureCode::Communication)},
         Next::Finished,
         ToInt(FailureCode::Communication),
         false},
        {"cancelled",
         -1,
         0,
         {NotifyCode::Failure, ToInt(FailureCode::Cancelled)},
         Next::Finished,
         ToInt(FailureCode::Cancelled),
         false},
        {"port",
         -1,
         0,
         {NotifyCode::Failure, ToInt(FailureCode::PortOpen)},
         Next::Finished,
         ToInt(FailureCode::PortOpen),
         false},
        {"an unknown failure is never success",
         -1,
         0,
         {NotifyCode::Failure, 99},
         Next::Finished,
         kExitStatusUnexpected,
         false},
        {"a fault without a code",
         -1,
         0,
         {NotifyCode::Failure, 0},
         Next::Finished,
         kExitStatusUnexpected,
         false},
        {"progress", -1, 0, {NotifyCode::Progress, 50}, Next::None, 0, false},
        {"an unknown code changes nothing",
         -1,
         0,
         {static_cast<NotifyCode>(99), 0},
         Next::None,
         0,
         false},
        {"silence, no repeat allowed",
         0,
         0,
         {NotifyCode::CommRestart, 0},
         Next::Finished,
         ToInt(FailureCode::Communication),
         true},
        {"programming error, no repeat allowed",
         0,
         0,
         {NotifyCode::Failure, ToInt(FailureCode::Programming)},
         Next::Finished,
         ToInt(FailureCode::Programming),
         true},
        {"silence after the last repeat allowed",
         2,
         2,
         {NotifyCode::CommRestart, 0},
         Next::Finished,
         ToInt(FailureCode::Communication),
         true},
        {"programming error after the repeats",
         2,
         2,
         {NotifyCode::Failure, ToInt(FailureCode::Programming)},
         Next::Finished,
         ToInt(FailureCode::Programming),
         true},
        {"silence within the bound",
         2,
         1,
         {NotifyCode::CommRestart, 0},
         Next::RepeatAfterPause,
         0,
         false},
        {"no bound", -1, 50, {NotifyCode::CommRestart, 0}, Next::RepeatAfterPause, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No queue and no port, since Handle alone makes the decision and no run is started.
        RunController controller(RunControllerSetup{nullptr, {}, c.maxRepeats, false});
        // Uses up repeats with silences first. With a bound of 2 and 2 used, the next silence or
        // programming error is final and exhausted, so both kinds share one bound.
        for (int32_t i = 0; i < c.repeatsBefore; ++i)
            ASSERT_EQ(controller.Handle({NotifyCode::CommRestart, 0}, "ttyTEST").next,
                      Next::RepeatAfterPause);
        const RunController::Step step = controller.Handle(c.n, "ttyTEST");
        EXPECT_EQ(step.next, c.next);
        EXPECT_EQ(step.exitStatus, c.status);
        EXPECT_EQ(step.repeatsExhausted, c.exhausted);
    }
}

// The window carries a Cancel only into the repeat after silence (the user pressed it during
// the pause); the command line holds a Ctrl+C for every repeat.
TEST_F(RunControllerTest, ACancelBeforeARepeatIsCarriedAsThePolicySays) {
    const struct {
        const char* what;
        bool cancelHolds;
        bool communication;
        int32_t status; // of the repeat
    } cases[] = {
        {"window, after silence", false, true, ToInt(FailureCode::Cancelled)},
        {"window, after a programming error", false, false, 0},
        {"command line, after silence", true, true, ToInt(FailureCode::Cancelled)},
        {"command line, after a programming error", true, false, ToInt(FailureCode::Cancelled)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        logger = LoggerModel();
        SetUp();
        // Silence leads to a repeat after a pause, and a wrong echo leads to an immediate repeat.
        if (c.communication) {
            logger.inBootloader = false;
            logger.silentBootIdentities = 5;
        } else {
            logger.echo = WrongEchoOnce();
        }
        auto controller = Make(-1, c.cancelHolds);
        Start(*controller);
        const RunController::Step first = ToFinal(*controller);
        ASSERT_EQ(first.next, c.communication ? Next::RepeatAfterPause : Next::RepeatNow);
        // The Cancel falls between the final notification and the repeat, as if pressed during the
        // pause.
        controller->Cancel();
        controller->Repeat(controller->Settings());
        // In the window after a programming error the Cancel is dropped and the repeat succeeds
        // (status 0); every other case ends cancelled.
        EXPECT_EQ(ToFinal(*controller).exitStatus, c.status);
    }
}

TEST_F(RunControllerTest, AStartForgetsAnEarlierCancelUnlessItStartsCancelled) {
    auto controller = Make(-1);
    // A Cancel before Start is forgotten, so the run still succeeds.
    controller->Cancel();
    Start(*controller);
    EXPECT_EQ(ToFinal(*controller).exitStatus, 0);

    // The last argument starts the run already cancelled, and the final step carries the cancelled
    // status and message.
    controller->Start("ttyTEST", settings, std::make_shared<const Catalogue>(catalogue), true);
    const RunController::Step step = ToFinal(*controller);
    EXPECT_EQ(step.exitStatus, ToInt(FailureCode::Cancelled));
    EXPECT_EQ(step.shown.message.value_or(""), "Process cancelled!");
}

} // namespace
} // namespace klx::test
