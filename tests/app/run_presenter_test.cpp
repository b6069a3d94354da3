// What the window and the command line show for a step beyond the notification's own texts:
// the no-answer hint (the window after the third repeat, the command line at its bound), the
// bound's remark and last word, and the word about the bootloader.

#include "app/RunPresenter.h"
#include "link/Failure.h"

#include <gmock/gmock.h>

namespace klx::test {
namespace {

using Hints = PresenterOptions::Hints;
using Next = RunController::Next;

// Each case gives a front end, a notification, the step's next move, whether the repeats ran out,
// the logger's state and the repeat count, then the four texts expected; "none" stands for a text
// that is absent or empty.
TEST(RunPresenter, SaysWhatEachFrontEndAddsToAStep) {
    const std::string none;
    // The 2 in this remark is the bound passed as the second field of PresenterOptions when each
    // step is presented.
    const std::string boundTwo = "no more automatic repeats (--max-restarts 2)";
    const struct {
        const char* what;
        Hints hints;
        Notification n;
        Next next;
        bool exhausted;
        LoggerState logger;
        int32_t repeats;
        std::string noAnswer;
        std::string boundNote;
        std::string boundFinal;
        std::string waiting;
    } cases[] = {
        {"window, second repeat after silence",
         Hints::Window,
         {NotifyCode::CommRestart, 0},
         Next::RepeatAfterPause,
         false,
         LoggerState::Unheard,
         2,
         none,
         none,
         none,
         none},
        {"window, third repeat after silence",
         Hints::Window,
         {NotifyCode::CommRestart, 0},
         Next::RepeatAfterPause,
         false,
         LoggerState::Unheard,
         3,
         kNoAnswerHint,
         none,
         none,
         none},
        {"window, fourth repeat after silence",
         Hints::Window,
         {NotifyCode::CommRestart, 0},
         Next::RepeatAfterPause,
         false,
         LoggerState::Unheard,
         4,
         none,
         none,
         none,
         none},
        {"window, third repeat after a programming error",
         Hints::Window,
         {NotifyCode::Failure, ToInt(FailureCode::Programming)},
         Next::RepeatNow,
         false,
         LoggerState::Unheard,
         3,
         none,
         none,
         none,
         none},
        {"command line, third repeat after silence",
         Hints::CommandLine,
         {NotifyCode::CommRestart, 0},
         Next::RepeatAfterPause,
         false,
         LoggerState::Unheard,
         3,
         none,
         none,
         none,
         none},
        {"command line, silent at the bound",
         Hints::CommandLine,
         {NotifyCode::CommRestart, 0},
         Next::Finished,
         true,
         LoggerState::Unheard,
         2,
         none,
         boundTwo,
         kNoAnswerHint,
         none},
        {"command line, programming error at the bound",
         Hints::CommandLine,
         {NotifyCode::Failure, ToInt(FailureCode::Programming)},
         Next::Finished,
         true,
         LoggerState::Bootloader,
         2,
         none,
         boundTwo,
         kRepeatedProgrammingErrorText,
         kWaitingInBootloaderText},
        {"window, at a bound it never sets",
         Hints::Window,
         {NotifyCode::CommRestart, 0},
         Next::Finished,
         true,
         LoggerState::Unheard,
         3,
         none,
         none,
         none,
         none},
        {"window, left in the bootloader",
         Hints::Window,
         {NotifyCode::Failure, ToInt(FailureCode::NoMatch)},
         Next::Finished,
         false,
         LoggerState::Bootloader,
         0,
         none,
         none,
         none,
         kNoImageFitsInBootloaderText},
        {"command line, left in the bootloader",
         Hints::CommandLine,
         {NotifyCode::Failure, ToInt(FailureCode::ReadInfoOnly)},
         Next::Finished,
         false,
         LoggerState::Bootloader,
         0,
         none,
         none,
         none,
         kWaitingInBootloaderText},
        {"success",
         Hints::CommandLine,
         {NotifyCode::Success, 0},
         Next::Finished,
         false,
         LoggerState::Unheard,
         0,
         none,
         none,
         none,
         none},
    };
    const Catalogue catalogue;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunController::Step step;
        step.shown = DescribeNotification(c.n.code, c.n.value, "ttyTEST", catalogue, kNoSlot);
        step.next = c.next;
        step.repeatsExhausted = c.exhausted;
        step.logger = c.logger;
        // This is true in every case, so no case here depends on whether the logger answered in
        // the last run.
        step.heardInLastRun = true;
        // At the bound the status is Communication after silence and Programming otherwise, and
        // other failures take the status ExitStatusForFailure gives for them.
        if (c.exhausted)
            step.exitStatus = ToInt(c.n.code == NotifyCode::CommRestart ? FailureCode::Communication
                                                                        : FailureCode::Programming);
        else if (c.n.code == NotifyCode::Failure)
            step.exitStatus = ExitStatusForFailure(FailureOf(c.n));
        // The repeat count is passed apart from the step, so the window's hint at exactly the
        // third silent repeat, and not the second or fourth, comes from this argument.
        const StepView view = PresentStep(c.n, step, c.repeats, PresenterOptions{c.hints, 2});
        // Absent texts are compared as empty strings, matching the empty "none" of the cases.
        EXPECT_EQ(view.noAnswerReport.value_or(""), c.noAnswer);
        EXPECT_EQ(view.boundNote.value_or(""), c.boundNote);
        EXPECT_EQ(view.boundFinal.value_or(""), c.boundFinal);
        EXPECT_EQ(view.loggerRemark.value_or(""), c.waiting);
        // The notification's own texts pass through unchanged.
        EXPECT_EQ(view.shown.report, step.shown.report);
        EXPECT_EQ(view.shown.message, step.shown.message);
    }
}

// A progress notification is marked as a progress report, so it can be shown in a different way
// from the other steps.
TEST(RunPresenter, MarksProgressReportsAndLeavesUnknownCodesAlone) {
    const Catalogue catalogue;
    RunController::Step progress;
    progress.shown = DescribeNotification(NotifyCode::Progress, 40, "ttyTEST", catalogue, kNoSlot);
    EXPECT_TRUE(PresentStep({NotifyCode::Progress, 40}, progress, 0, {}).progressReport);

    // Even with the step saying otherwise, a code that is not handled shows nothing.
    RunController::Step unknown;
    unknown.next = Next::Finished;
    unknown.logger = LoggerState::Bootloader;
    unknown.exitStatus = ToInt(FailureCode::Communication);
    // Code 99 is not one the catalogue handles: even though the step says the run finished in the
    // bootloader with a communication status after three repeats, nothing beyond the
    // notification's own texts is shown.
    const StepView view =
        PresentStep({static_cast<NotifyCode>(99), 0}, unknown, 3, {Hints::CommandLine, 0});
    EXPECT_FALSE(view.shown.known);
    EXPECT_FALSE(view.progressReport);
    EXPECT_FALSE(view.loggerRemark);
    EXPECT_FALSE(view.boundNote);
}

TEST(RunPresenter, StartLineNamesThePort) {
    // The port name is shown in double quotes after the fixed start text.
    EXPECT_EQ(StartReportText("/dev/ttyUSB0"), "Start at serial port \"/dev/ttyUSB0\"");
}

} // namespace
} // namespace klx::test
