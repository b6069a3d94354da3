// Idle and busy states, the confirmation questions and the close question.

#include "FirmwareFileWriter.h"
#include "WindowFixture.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

namespace klx::test {
namespace {

// The three question texts are compared verbatim with what the fake desktop recorded, so they keep
// the CR LF breaks and the space before each question mark; any change to the window's wording
// must be made here too.
const QString kFormatQuestion =
    QStringLiteral("This update clears all measurements!\r\nDo you really continue ?");
const QString kSaveQuestion =
    QStringLiteral("Do you save your measurements ?\r\nDo you really continue without saving ?");
const QString kCloseQuestion =
    QStringLiteral("The update is not finished!\r\nDo you really close the program ?");

// With two ports listed and no preferred port, the first listed port is selected and the progress
// bar starts at zero.
TEST_F(WindowTest, StartsIdleWithCaptionEmptyStatusAndFirstPortSelected) {
    desktop.ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    Create();
    ExpectIdle();
    EXPECT_EQ(window->windowTitle(), "KLX56 Firmware Update v2017-07-05");
    EXPECT_EQ(window->StatusText(), "");
    EXPECT_EQ(window->PortBox()->count(), 2);
    EXPECT_EQ(window->PortBox()->currentText(), "/dev/ttyUSB0");
    EXPECT_EQ(window->ProgressBar()->value(), 0);
    EXPECT_TRUE(window->PortBox()->isEditable());
    EXPECT_EQ(window->UpdateButton()->text(), "Update");
    EXPECT_EQ(window->CloseButton()->text(), "Close");
    EXPECT_EQ(window->CancelButton()->text(), "Cancel");
    EXPECT_EQ(window->PortLabel()->text(), "Comport:");
}

// The preferred port is moved to the front although the desktop listed it second, and it is
// selected; the count stays at two, so it is not added twice.
TEST_F(WindowTest, PreferredPortComesFirstAndIsSelected) {
    desktop.ports = {"/dev/ttyUSB0", "/dev/pts/7"};
    Create({}, QVariant(), "/dev/pts/7");
    ASSERT_EQ(window->PortBox()->count(), 2);
    EXPECT_EQ(window->PortBox()->itemText(0), "/dev/pts/7");
    EXPECT_EQ(window->PortBox()->itemText(1), "/dev/ttyUSB0");
    EXPECT_EQ(window->PortBox()->currentText(), "/dev/pts/7");
}

// With no ports the combo has no current item, yet Update still starts a run and hands it an empty
// port string instead of refusing.
TEST_F(WindowTest, NoPortsLeavesTheComboEmptyAndARunStartsWithAnEmptyPort) {
    CreateInternal();
    EXPECT_EQ(window->PortBox()->currentIndex(), -1);
    window->UpdateButton()->click();
    ASSERT_EQ(RunsStarted(1), 1u);
    EXPECT_EQ(runs.At(0).port, "");
}

// The "mf:+" argument makes the status label read "F", and its tooltip carries the same text.
TEST_F(WindowTest, StatusShowsFWithTheFormatOption) {
    Create({"mf:+"});
    EXPECT_EQ(window->StatusText(), "F");
    EXPECT_EQ(window->StatusLabel()->toolTip(), "F");
}

// One row per kind of user and option set; expectedQuestion is the exact text the Update click
// must ask, and noIsDefault is what the recorded question must carry.
struct QuestionCase {
    const char* name;
    std::vector<std::string> args;
    bool internal;
    QString expectedQuestion; // empty: none asked
    // Yes would erase the measurements: Enter must not say it.
    bool noIsDefault = false;
};

// gtest prints a row by its name alone, so a failing instance is named instead of dumped field by
// field.
void PrintTo(const QuestionCase& c, std::ostream* os) {
    *os << c.name;
}

class UpdateQuestionTest : public WindowTest, public ::testing::WithParamInterface<QuestionCase> {};

// No is tried first, when a question is expected, and must change nothing; Yes must then start the
// run on the only port, drop the loaded file from the settings and from the selection, and replace
// the report with the start line that the status bar also shows.
TEST_P(UpdateQuestionTest, YesStartsTheRunAndNoLeavesEverythingAsItWas) {
    const QuestionCase& c = GetParam();
    desktop.ports = {"/dev/ttyUSB3"};
    // Internal rows pass a value as the second Create argument; the other rows pass an empty
    // QVariant.
    Create(c.args, c.internal ? QVariant(9071) : QVariant());
    // A line from an earlier run: a refused question must keep it, and a started run must replace
    // it.
    report->Add("line of the last run");
    // The loaded file is the selected one until a run is prepared.
    QTemporaryDir dir;
    const QString file = dir.filePath("fw.txt");
    WriteFirmwareFile(file.toStdString(), Catalogue().Header(4), BuiltInLines(4));
    // Loading the slot 4 image as a file selects slot 0, the selection whose fate No and Yes are
    // checked against.
    LoadFileVersion(file);
    ASSERT_EQ(window->SelectedSlot(), 0);

    if (!c.expectedQuestion.isEmpty()) {
        // The fake desktop answers the questions from desktop.answers in order; one false is
        // enough, since a single question is asked.
        desktop.answers = {false};
        window->UpdateButton()->click();
        EXPECT_EQ(desktop.questions, QStringList{c.expectedQuestion});
        ASSERT_EQ(desktop.asked.size(), 1u);
        EXPECT_EQ(desktop.asked[0].noIsDefault, c.noIsDefault);
        EXPECT_EQ(runs.Count(), 0u);
        EXPECT_EQ(ReportTexts(), QStringList{"line of the last run"});
        EXPECT_EQ(window->SelectedSlot(), 0);
        ExpectIdle();
        // Cleared so that the Yes pass below again compares against exactly one question.
        desktop.questions.clear();
    }

    desktop.answers = {true};
    window->UpdateButton()->click();
    if (c.expectedQuestion.isEmpty())
        EXPECT_TRUE(desktop.questions.isEmpty());
    else
        EXPECT_EQ(desktop.questions, QStringList{c.expectedQuestion});
    ASSERT_EQ(RunsStarted(1), 1u);
    EXPECT_FALSE(window->Controller().Settings().useLoadedFile);
    EXPECT_EQ(runs.At(0).port, "/dev/ttyUSB3");
    EXPECT_EQ(window->SelectedSlot(), -1);
    EXPECT_EQ(ReportTexts(), QStringList{"Start at serial port \"/dev/ttyUSB3\""});
    EXPECT_EQ(window->StatusText(), "Start at serial port \"/dev/ttyUSB3\"");
    ExpectBusy();
}

// Only the internal user without the format option is asked nothing; every format row asks the
// format question with No as the default, and a normal user without it gets the save question with
// Yes as the default.
INSTANTIATE_TEST_SUITE_P(
    Questions, UpdateQuestionTest,
    ::testing::Values(QuestionCase{"NormalUser", {}, false, kSaveQuestion, false},
                      QuestionCase{"NormalUserFormat", {"mf:+"}, false, kFormatQuestion, true},
                      QuestionCase{"InternalUser", {}, true, QString()},
                      QuestionCase{"InternalFormat", {"mf:+"}, true, kFormatQuestion, true},
                      QuestionCase{
                          "FileFunctionsFormat", {"f:+", "mf:+"}, true, kFormatQuestion, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The read-info-only box reaches the run's settings, and starting resets the bar from 55 to 0;
// after a Progress of 42, going idle keeps 42 instead of resetting it.
TEST_F(WindowTest, BusyStateAndBackToIdleKeepsTheProgressBar) {
    CreateInternal({"f:+"});
    window->ReadInfoOnlyBox()->setChecked(true);
    // A Cancel from before the run does not reach it.
    window->OnCancelClicked();
    window->ProgressBar()->setValue(55);
    window->UpdateButton()->click();
    ExpectBusy();
    EXPECT_EQ(window->ProgressBar()->value(), 0);
    ASSERT_EQ(RunsStarted(1), 1u);
    EXPECT_TRUE(runs.WaitPaused(0));
    EXPECT_TRUE(window->Controller().Settings().readInfoOnly);

    // Direct calls stand in for the run: the Progress notification moves the bar, and SetIdle
    // returns the window to idle.
    window->HandleNotification(NotifyCode::Progress, 42);
    window->SetIdle();
    ExpectIdle();
    EXPECT_EQ(window->ProgressBar()->value(), 42);
}

// Each handler is called directly while busy, with two files queued for any dialog; none opens a
// dialog, none starts a second run, and the selection stays at -1.
TEST_F(WindowTest, NothingStartsASecondRunWhileBusy) {
    QTemporaryDir dir;
    const QString file = dir.filePath("fw.txt");
    CreateInternal({"f:+"});
    window->UpdateButton()->click();
    ASSERT_EQ(RunsStarted(1), 1u);

    // Disabled controls ignore clicks; the handlers refuse as well when called directly.
    desktop.chosenFiles = {file, file};
    window->OnUpdateClicked();
    window->OnFileClicked();
    window->OnFileVersionClicked();
    EXPECT_EQ(runs.Count(), 1u);
    EXPECT_TRUE(desktop.openDialogPaths.isEmpty());
    EXPECT_EQ(window->SelectedSlot(), -1);
}

// Cancel marks the paused run cancelled, and a second cancel changes nothing; the window stays
// busy until the Failure notification the test posts, which shows "Process cancelled!".
TEST_F(WindowTest, CancelOnlyCancelsTheRunAndTwiceIsLikeOnce) {
    CreateInternal();
    window->UpdateButton()->click();
    ASSERT_TRUE(runs.WaitPaused(0));
    window->CancelButton()->click();
    EXPECT_TRUE(runs.WaitCancelled(0));
    window->OnCancelClicked();
    EXPECT_EQ(runs.Count(), 1u);
    ExpectBusy();
    window->HandleNotification(NotifyCode::Failure, 20);
    ExpectIdle();
    ASSERT_FALSE(desktop.messages.empty());
    EXPECT_EQ(desktop.messages.back().text, "Process cancelled!");
}

TEST_F(WindowTest, ClosingWhileIdleAsksNothing) {
    Create();
    window->show();
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(desktop.questions.isEmpty());
}

// No keeps the window shown and the run paused and not cancelled, so the window stays busy.
TEST_F(WindowTest, ClosingWhileBusyAsksAndNoKeepsWindowAndRun) {
    CreateInternal();
    window->show();
    window->UpdateButton()->click();
    desktop.answers = {false};
    window->CloseButton()->click();
    EXPECT_EQ(desktop.questions, QStringList{kCloseQuestion});
    // Yes would end the run: Enter must not say it.
    ASSERT_EQ(desktop.asked.size(), 1u);
    EXPECT_TRUE(desktop.asked[0].noIsDefault);
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(runs.WaitPaused(0));
    EXPECT_FALSE(runs.At(0).cancelled);
    ExpectBusy();
}

// Yes cancels the run before close returns; exactly one notification reaches the spy, and a
// Failure posted to the closed window afterwards shows no message and makes no beep.
TEST_F(WindowTest, ClosingWhileBusyWithYesCancelsTheRunAndShowsNothingMore) {
    CreateInternal();
    window->show();
    window->UpdateButton()->click();
    desktop.answers = {true};
    ASSERT_TRUE(runs.WaitPaused(0));
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(runs.At(0).cancelled);
    EXPECT_FALSE(window->isVisible());
    // The cancelled run has ended by the time the window is closed; its final notification
    // arrives after the close, and nothing is shown.
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.seen, (std::vector<Notification>{NotificationOf(10, 20)}));
    QCoreApplication::postEvent(window.get(), new NotificationEvent(NotifyCode::Failure, 20));
    QCoreApplication::processEvents();
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_EQ(desktop.beeps, 0);
}

// The file is refused when read: no run starts and the selection stays at -1, and the single
// message, which names the file's path, also becomes the status text and the only report line; the
// message box carries the window's title.
TEST_F(WindowTest, AFirmwareFileThatCannotBeReadStartsNoRunAndSaysSo) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("broken.txt").toStdString();
    std::ofstream(file) << "bootloader=3\nbootloader version=0\nclass=abc\n";
    CreateInternal({"f:+"});
    report->Add("old line");
    desktop.chosenFiles = {QString::fromStdString(file)};
    window->FileButton()->click();

    EXPECT_EQ(runs.Count(), 0u);
    ExpectIdle();
    EXPECT_EQ(window->SelectedSlot(), -1);
    ASSERT_EQ(desktop.messages.size(), 1u);
    const QString text = desktop.messages[0].text;
    EXPECT_TRUE(text.contains(QString::fromStdString(file))) << text.toStdString();
    EXPECT_EQ(window->StatusText(), text);
    EXPECT_EQ(ReportTexts(), QStringList{text});
    EXPECT_EQ(desktop.messages[0].title, "KLX56 Firmware Update v2017-07-05");
}

// No file is queued in desktop.chosenFiles, so the one dialog that opens returns nothing: no run
// starts and no message is shown.
TEST_F(WindowTest, ACancelledFileDialogDoesNothing) {
    CreateInternal({"f:+"});
    window->FileButton()->click();
    EXPECT_EQ(desktop.openDialogPaths.size(), 1);
    EXPECT_EQ(runs.Count(), 0u);
    EXPECT_TRUE(desktop.messages.empty());
}

// A file name in the dialog would be loaded by a mere Enter: it opens on the program's folder,
// firmware files shown first.
TEST_F(WindowTest, TheOpenDialogStartsInTheProgramsFolderWithNoFileChosen) {
    // Both the File button and the file-version handler open a dialog; each must start in the
    // existing application folder with the firmware filter listed first.
    CreateInternal({"f:+"});
    window->FileButton()->click();
    window->OnFileVersionClicked();
    ASSERT_EQ(desktop.openDialogPaths.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QString folder = desktop.openDialogPaths[i];
        EXPECT_EQ(folder, QCoreApplication::applicationDirPath());
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
        EXPECT_EQ(desktop.openDialogFilters[i], "Firmware files (*.klx);;All files (*)");
    }
}

} // namespace
} // namespace klx::test
