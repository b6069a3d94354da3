// What the window does with each notification of a run, and the two automatic restarts.

#include "WindowFixture.h"

#include "app/NotificationTexts.h"

#include "ui/qt/RunEvents.h"

#include <QTest>
#include <QWindow>

#include <optional>
#include <thread>

namespace klx::test {
namespace {

// Caption that a finished run leaves as the title: the failure and success cases expect it,
// Progress expects "37%" instead, and an empty title in a case means the title must not change.
constexpr const char* kCaption = "KLX56 Firmware Update v2017-07-05";
// Status set just before the notification, so that a case with no status can check that the status
// line was left alone.
constexpr const char* kBefore = "status before";

// One notification and what it must leave behind. An absent report, status or message means that
// output must not change: no report line, the status still kBefore, no message box.
struct NotifyCase {
    const char* name;
    int32_t code;
    int32_t value;
    int32_t selectedFirmware;
    std::optional<QString> report;
    std::optional<QString> status;
    std::optional<QString> message;
    bool idleAfter;
    int progress; // bar position afterwards (the run started at 0)
    QString title;
};

void PrintTo(const NotifyCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds a failure case: code 10 with the failure number as value, and the same text in the
// report, the status and a message box. The window is idle afterwards, the bar at 0, the caption
// as title. For example, Shown("Cancelled", 20, ...) expects "Process cancelled!" in all three
// places.
NotifyCase Shown(const char* name, int32_t failure, const QString& text) {
    return {name, 10, failure, -1, text, text, text, true, 0, kCaption};
}

// Builds a case that only adds a report line: status, message and title unchanged, the window
// still busy, the bar at 0.
NotifyCase Line(const char* name, int32_t code, int32_t value, const QString& text,
                int32_t selected = -1) {
    return {name, code, value, selected, text, std::nullopt, std::nullopt, false, 0, QString()};
}

// The cases; each name becomes the test's name. Cases written out in full differ from the helpers:
// Success moves the bar to 100, EchoDiffers, ProgrammingStarts and FormatBegins also set the
// status but leave the run busy, UnknownCode changes nothing, and Conversion shows only a message
// box.
const NotifyCase kCases[] = {
    {"Success", 0, 0, 6, "Update KLX56 V2.00 succesfully completed.",
     "Update KLX56 V2.00 succesfully completed.", "Update KLX56 V2.00 succesfully completed.", true,
     100, kCaption},
    {"Progress", 1, 37, -1, "Progress 37%", std::nullopt, std::nullopt, false, 37, "37%"},
    {"EchoDiffers", 11, 7, -1, "Aborted because programming error at line 7 !",
     "Aborted because programming error at line 7 !", std::nullopt, false, 0, QString()},
    Line("LineDoesNotDecode", 12, 9, "Aborted because conversion error at line  9 !"),
    Line("Class", 20, 26118, "Class 26118 [KLX56]"),
    Line("VersionWithoutLeadingZero", 21, 0x0208, "Version 2.8"),
    Line("PlatformUnknown", 22, 0xFFFF, "Platform 65535 [?]"),
    Line("Print", 23, 18, "Print 18 [A9]"),
    Line("Info", 24, 5, "Info 5"),
    Line("UpdateClass", 25, 26118, "Update class 26118 [KLX56]"),
    {"ProgrammingStarts", 26, 0, 1, "Update KLX56 V1.08 BL2.0", "Update KLX56 V1.08 BL2.0",
     std::nullopt, false, 0, QString()},
    Line("Candidate", 27, 5, "Check KLX56 V1.69 BL3.0"),
    {"FormatBegins", 31, 0, -1, "Format..", "Format..", std::nullopt, false, 0, QString()},
    {"UnknownCode", 99, 1, -1, std::nullopt, std::nullopt, std::nullopt, false, 0, QString()},
    Shown("PortNotReady", 10, "Aborted because serial port \"/dev/ttyTEST\" is not ready!"),
    Shown("PortIo", 11, "Aborted because error when reading/writing to serial port!"),
    Shown("Cancelled", 20, "Process cancelled!"),
    Shown("NoUpdate", 40, "Aborted because no update is available for this logger!"),
    Shown("LastLine", 42, "Aborted because last line is wrong !"),
    {"Conversion", 10, 43, -1, std::nullopt, std::nullopt, "Aborted because conversion error!",
     true, 0, kCaption},
    Shown("ClassAfterRestart", 45, "Update was not successfull!"),
    Shown("BootloaderAnswer", 46, "Aborted because the logger transmitted an invalid answer!"),
    Shown("NoMatch", 47, "There is no update available or the logger has another update ID!"),
    Shown("Format", 60, "Format was not successfull!"),
    Shown("ReadInfoOnly", 70, "Only read update info!"),
    Shown("UnexpectedException", 0, "Fatal Exception has occurred!"),
    Shown("UnknownFailure", 99, "Fatal Exception has occurred!"),
};

class NotifyTest : public WindowTest, public ::testing::WithParamInterface<NotifyCase> {};

TEST_P(NotifyTest, OutputsOfTheNotification) {
    const NotifyCase& c = GetParam();
    // The PortNotReady text names the port, so the fixture offers this one port.
    desktop.ports = {"/dev/ttyTEST"};
    CreateInternal();
    // The run starts with the case's firmware choice; Success chooses 6 and expects V2.00 in its
    // text, ProgrammingStarts chooses 1 and expects V1.08.
    StartRunChoosing(c.selectedFirmware);
    ASSERT_TRUE(window->IsBusy());
    // Cleared after the start, so the start's own report lines and status do not count against the
    // case.
    report->Clear();
    window->ShowStatus(kBefore);
    // The title as it stands mid-run, for cases that must leave it unchanged.
    const QString titleBefore = window->ApplicationTitle();

    // The table holds the codes as numbers, unknown ones included.
    QCoreApplication::postEvent(window.get(),
                                new NotificationEvent(static_cast<NotifyCode>(c.code), c.value));
    // Posting goes through the window's event handling as a run's notification would;
    // processEvents delivers it before the checks.
    QCoreApplication::processEvents();

    // No report line at all is expected when the case has no report text.
    QStringList reportTexts = c.report ? QStringList{*c.report} : QStringList{};
    // The start of programming names the image's fingerprint and origin after it: a file of
    // slot 1's records without a signature (tail -n +9 firmware/images/klx56_v1_08.klx |
    // sha256sum).
    if (c.code == 26)
        reportTexts << "Image SHA-256 "
                       "da87bfa3df281edc415e3c25b34040bafd935c46ee18cf260c4f504514f494a5, unsigned";
    // The whole report is compared, so any extra line fails the case.
    EXPECT_EQ(ReportTexts(), reportTexts);
    EXPECT_EQ(window->StatusText(), c.status.value_or(kBefore));
    if (c.status) {
        // The status label's tool tip carries the same full text.
        EXPECT_EQ(window->StatusLabel()->toolTip(), *c.status);
    }
    // Exactly one message box when the case has a message, none otherwise, always titled with the
    // caption.
    ASSERT_EQ(desktop.messages.size(), c.message ? 1u : 0u);
    if (c.message) {
        EXPECT_EQ(desktop.messages[0].text, *c.message);
        EXPECT_EQ(desktop.messages[0].title, kCaption);
    }
    // Only code 10 beeps, and only once.
    EXPECT_EQ(desktop.beeps, c.code == 10 ? 1 : 0);
    EXPECT_EQ(window->IsBusy(), !c.idleAfter);
    if (c.idleAfter) {
        ExpectIdle();
    }
    EXPECT_EQ(window->ProgressBar()->value(), c.progress);
    EXPECT_EQ(window->ApplicationTitle(), c.title.isEmpty() ? titleBefore : c.title);
    // Still one run: no notification in the table starts another.
    EXPECT_EQ(RunsStarted(1), 1u);
}

INSTANTIATE_TEST_SUITE_P(AllCodes, NotifyTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A thread posts 99 progress notifications and a success through the sink, and is joined before
// the wait, so all 100 are queued before the window handles any; the report must hold them in
// posting order.
TEST_F(WindowTest, NotificationsPostedFromARunThreadAreHandledInOrder) {
    CreateInternal();
    StartRunChoosing(6);
    report->Clear();
    WindowNotificationSink sink(window.get());
    std::thread run([&] {
        for (int percent = 1; percent <= 99; ++percent)
            sink.Post(NotifyCode::Progress, percent);
        sink.Post(NotifyCode::Success, 0);
    });
    run.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->IsBusy(); }, 5000));
    const QStringList texts = ReportTexts();
    // 99 progress lines plus the success line.
    ASSERT_EQ(texts.size(), 100);
    for (int percent = 1; percent <= 99; ++percent)
        EXPECT_EQ(texts[percent - 1], QString("Progress %1%").arg(percent));
    EXPECT_EQ(texts.last(), "Update KLX56 V2.00 succesfully completed.");
    // Success sets the bar to 100 whatever the last percentage was.
    EXPECT_EQ(window->ProgressBar()->value(), 100);
}

// After Detach the sink drops what is posted: the failure 20, which otherwise ends the run as the
// Cancelled case shows, never arrives, so the window stays busy.
TEST_F(WindowTest, ADetachedSinkDropsNotifications) {
    CreateInternal();
    window->UpdateButton()->click();
    WindowNotificationSink sink(window.get());
    sink.Detach();
    sink.Post(NotifyCode::Failure, 20);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->IsBusy());
}

// Starts one run on /dev/ttyR with an empty report and waits until that run is held at its first
// pause, so that each test decides how it ends.
class CommRestartTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        desktop.ports = {"/dev/ttyR"};
        CreateInternal();
        window->UpdateButton()->click();
        report->Clear();
        ASSERT_TRUE(runs.WaitPaused(0));
    }

    // The held run ends with a communication failure, and the window handles its notification.
    void FailRunCommunicating() {
        // Waiting for the pending pause makes sure the window has handled the failure before the
        // test goes on.
        runs.End(FailureCode::Communication);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->RepeatPausePending(); }, 5000));
    }
};

TEST_F(CommRestartTest, WaitsThenStartsAgainOnTheSameReportStayingBusy) {
    // The run ends; the test hands the window the notification, with a value no run posts.
    EXPECT_EQ(EndHeldRun(FailureCode::Communication), (NotificationOf(13, 0)));
    // Value 5 is handed in to show that the restart does not depend on the value.
    window->HandleNotification(NotifyCode::CommRestart, 5);
    EXPECT_EQ(window->StatusText(), "Repeat update because communication error!");
    EXPECT_EQ(ReportTexts(), QStringList{"Repeat update because communication error!"});
    EXPECT_TRUE(window->RepeatPausePending());
    // The window waits 1500 ms before the repeat.
    EXPECT_EQ(window->RepeatPauseMs(), 1500);
    EXPECT_EQ(runs.Count(), 1u);
    ExpectBusy();
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_EQ(desktop.beeps, 0);

    // The pause timer's handler is called directly instead of waiting 1.5 s.
    window->OnRepeatPauseElapsed();
    ASSERT_EQ(RunsStarted(2), 2u);
    EXPECT_EQ(runs.At(1).port, "/dev/ttyR");
    // The report is not cleared by the repeat: the new start line follows the repeat line.
    EXPECT_EQ(ReportTexts(), (QStringList{"Repeat update because communication error!",
                                          "Start at serial port \"/dev/ttyR\""}));
    EXPECT_FALSE(window->RepeatPausePending());
    ExpectBusy();
    // The new run is not cancelled, and its own notification 13 carries 0 again.
    ASSERT_TRUE(runs.WaitPaused(1));
    EXPECT_EQ(EndHeldRun(FailureCode::Communication), (NotificationOf(13, 0)));
}

// The window repeats until Cancel, but after the third repeat its report says once what to look
// at.
TEST_F(CommRestartTest, TheThirdRepeatAddsTheNoAnswerHintOnce) {
    const QString hint = QString::fromLatin1(kNoAnswerHint);
    // Five failed runs. The hint appears once the third has failed and stays single after the
    // fourth and fifth; for example, run 2 gives run + 1 = 3, so one hint is expected.
    for (size_t run = 0; run < 5; ++run) {
        ASSERT_TRUE(runs.WaitPaused(run));
        FailRunCommunicating();
        EXPECT_EQ(ReportTexts().count(hint), run + 1 >= 3 ? 1 : 0) << "after run " << run + 1;
        window->OnRepeatPauseElapsed();
        ASSERT_EQ(RunsStarted(run + 2), run + 2);
    }
    const QStringList report = ReportTexts();
    const auto at = report.indexOf(hint);
    // The hint directly follows the third repeat line, and exactly three repeat lines come before
    // it.
    ASSERT_GT(at, 0);
    EXPECT_EQ(report[at - 1], "Repeat update because communication error!");
    EXPECT_EQ(report.mid(0, at).count("Repeat update because communication error!"), 3);
}

TEST_F(CommRestartTest, TheTimerStartsTheRunAfterThePause) {
    FailRunCommunicating();
    // With the 1500 ms pause there is no second run within the first second, but there is one
    // within the next three.
    EXPECT_FALSE(QTest::qWaitFor([&] { return runs.Count() == 2; }, 1000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs.Count() == 2; }, 3000));
}

// The cancel ends the held run as cancelled, yet the window is handed a communication restart. The
// cancel must carry into the repeated run, which ends at once without pausing, and handing its
// failure 20 shows the message box and leaves the window idle.
TEST_F(CommRestartTest, ACancelBeforeTheRestartHoldsForTheNewRun) {
    window->CancelButton()->click();
    // The run ends cancelled; the test hands the window a communication failure instead.
    EXPECT_EQ(TakeNextNotification(), (NotificationOf(10, 20)));
    window->HandleNotification(NotifyCode::CommRestart, 0);
    window->OnRepeatPauseElapsed();
    ASSERT_EQ(RunsStarted(2), 2u);
    // The new run starts cancelled: it ends before its first pause.
    EXPECT_EQ(TakeNextNotification(), (NotificationOf(10, 20)));
    EXPECT_FALSE(runs.At(1).paused);
    window->HandleNotification(NotifyCode::Failure, 20);
    ASSERT_FALSE(desktop.messages.empty());
    EXPECT_EQ(desktop.messages.back().text, "Process cancelled!");
    ExpectIdle();
}

// As above, but the cancel comes while the pause is pending.
TEST_F(CommRestartTest, ACancelDuringThePauseHoldsForTheNewRun) {
    FailRunCommunicating();
    window->CancelButton()->click();
    window->OnRepeatPauseElapsed();
    ASSERT_EQ(RunsStarted(2), 2u);
    EXPECT_EQ(TakeNextNotification(), (NotificationOf(10, 20)));
    EXPECT_FALSE(runs.At(1).paused);
}

// A close answered Yes during the pause drops the pending restart; the 50 ms wait gives a wrongly
// started run time to appear.
TEST_F(CommRestartTest, ClosingDuringThePauseStartsNoNewRun) {
    window->show();
    FailRunCommunicating();
    desktop.answers = {true};
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->RepeatPausePending());
    QTest::qWait(50);
    EXPECT_EQ(runs.Count(), 1u);
}

TEST_F(WindowTest, ProgrammingErrorRestartsAtOnceWithoutAMessageBox) {
    desktop.ports = {"/dev/ttyP"};
    CreateInternal();
    window->UpdateButton()->click();
    report->Clear();
    ASSERT_TRUE(runs.WaitPaused(0));
    // The line error comes first and adds its report line before the run ends.
    window->HandleNotification(NotifyCode::EchoMismatch, 12);
    // A Cancel before the restart: the run ends cancelled, and the test hands the window the
    // programming error instead.
    window->OnCancelClicked();
    EXPECT_EQ(TakeNextNotification(), (NotificationOf(10, 20)));
    // Failure 44 restarts at once, with no pause and no message box but with one beep. Unlike the
    // communication restart, the earlier cancel does not carry into the new run.
    window->HandleNotification(NotifyCode::Failure, 44);

    EXPECT_EQ(ReportTexts(), (QStringList{"Aborted because programming error at line 12 !",
                                          "Repeat because programming error!",
                                          "Start at serial port \"/dev/ttyP\""}));
    EXPECT_EQ(window->StatusText(), "Start at serial port \"/dev/ttyP\"");
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_EQ(desktop.beeps, 1);
    ASSERT_EQ(RunsStarted(2), 2u);
    ExpectBusy();
    // The new run is not cancelled and starts with 0.
    ASSERT_TRUE(runs.WaitPaused(1));
    EXPECT_EQ(EndHeldRun(FailureCode::Communication), (NotificationOf(13, 0)));
}

} // namespace
} // namespace klx::test

namespace klx::test {
namespace {

TEST_F(WindowTest, TaskBarTitleShowsTheProgressDuringARun) {
    CreateInternal();
    window->show();
    QCoreApplication::processEvents();
    // The native window exists only once shown; processEvents lets the show complete.
    ASSERT_NE(window->windowHandle(), nullptr);
    window->UpdateButton()->click();
    window->HandleNotification(NotifyCode::Progress, 37);
    // Only the native title, as the task bar shows it, carries the percentage after an em dash;
    // windowTitle keeps the caption, and Success restores the native title.
    EXPECT_EQ(window->windowHandle()->title(),
              QString::fromUtf8("KLX56 Firmware Update v2017-07-05 \u2014 37%"));
    EXPECT_EQ(window->windowTitle(), "KLX56 Firmware Update v2017-07-05");
    window->HandleNotification(NotifyCode::Success, 0);
    EXPECT_EQ(window->windowHandle()->title(), "KLX56 Firmware Update v2017-07-05");
}

// The bar shows the percentage itself, and after Cancel that the run was cancelled instead of the
// last percentage; the next run shows percentages again.
TEST_F(WindowTest, ProgressBarTextShowsThePercentageOrTheCancel) {
    CreateInternal();
    window->UpdateButton()->click();
    window->HandleNotification(NotifyCode::Progress, 37);
    EXPECT_TRUE(window->ProgressBar()->isTextVisible());
    EXPECT_EQ(window->ProgressBar()->text(), "37%");
    window->CancelButton()->click();
    // The fixture's run ends on Cancel; the bar then reads "Cancelled" instead of "37%".
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->IsBusy(); }, 5000));
    EXPECT_EQ(window->ProgressBar()->text(), "Cancelled");
    EXPECT_EQ(window->StatusText(), "Process cancelled!");
    window->UpdateButton()->click();
    // A new start resets the bar text to 0%.
    EXPECT_EQ(window->ProgressBar()->text(), "0%");
}

} // namespace
} // namespace klx::test
