// Idle and busy states, the confirmation questions and the close question.

#include "WindowFixture.h"

#include <QCloseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

namespace klx::test {
namespace {

const QString kFormatQuestion =
    QStringLiteral("This update clears all measurements!\r\nDo you really continue ?");
const QString kSaveQuestion =
    QStringLiteral("Do you save your measurements ?\r\nDo you really continue without saving ?");
const QString kCloseQuestion =
    QStringLiteral("The update is not finished!\r\nDo you really close the program ?");

TEST_F(WindowTest, StartsIdleWithCaptionEmptyStatusAndFirstPortSelected) {
    desktop.ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    Create();
    ExpectIdle();
    EXPECT_EQ(window->windowTitle(), "KLX56 Firmware Update v2017-07-05");
    EXPECT_EQ(window->StatusText(), "");
    EXPECT_EQ(window->cbxPort->count(), 2);
    EXPECT_EQ(window->cbxPort->currentText(), "/dev/ttyUSB0");
    EXPECT_EQ(window->ProgressBar1->value(), 0);
    EXPECT_TRUE(window->cbxPort->isEditable());
    EXPECT_EQ(window->btnProg->text(), "Update");
    EXPECT_EQ(window->btnClose->text(), "Close");
    EXPECT_EQ(window->btnCancel->text(), "Cancel");
    EXPECT_EQ(window->Label1->text(), "Comport:");
}

TEST_F(WindowTest, PreferredPortComesFirstAndIsSelected) {
    desktop.ports = {"/dev/ttyUSB0", "/dev/pts/7"};
    Create({}, QVariant(), "/dev/pts/7");
    ASSERT_EQ(window->cbxPort->count(), 2);
    EXPECT_EQ(window->cbxPort->itemText(0), "/dev/pts/7");
    EXPECT_EQ(window->cbxPort->itemText(1), "/dev/ttyUSB0");
    EXPECT_EQ(window->cbxPort->currentText(), "/dev/pts/7");
}

TEST_F(WindowTest, NoPortsLeavesTheComboEmptyAndARunStartsWithAnEmptyPort) {
    CreateInternal();
    EXPECT_EQ(window->cbxPort->currentIndex(), -1);
    window->btnProg->click();
    ASSERT_EQ(desktop.started.size(), 1u);
    EXPECT_EQ(desktop.started[0].port, "");
}

TEST_F(WindowTest, StatusShowsFWithTheFormatOption) {
    Create({"mf:+"});
    EXPECT_EQ(window->StatusText(), "F");
    EXPECT_EQ(window->StatusBar1Text->toolTip(), "F");
}

struct QuestionCase {
    const char* name;
    std::vector<std::string> args;
    bool internal;
    QString expectedQuestion; // empty: none asked
};

void PrintTo(const QuestionCase& c, std::ostream* os) {
    *os << c.name;
}

class UpdateQuestionTest : public WindowTest, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(UpdateQuestionTest, YesStartsTheRunAndNoLeavesEverythingAsItWas) {
    const QuestionCase& c = GetParam();
    desktop.ports = {"/dev/ttyUSB3"};
    Create(c.args, c.internal ? QVariant(9071) : QVariant());
    protocol->Add("line of the last run");
    SelectedFirmware = 4;

    if (!c.expectedQuestion.isEmpty()) {
        desktop.answers = {false};
        window->btnProg->click();
        EXPECT_EQ(desktop.questions, QStringList{c.expectedQuestion});
        EXPECT_TRUE(desktop.started.empty());
        EXPECT_EQ(ReportTexts(), QStringList{"line of the last run"});
        EXPECT_EQ(SelectedFirmware, 4);
        ExpectIdle();
        desktop.questions.clear();
    }

    desktop.answers = {true};
    window->btnProg->click();
    if (c.expectedQuestion.isEmpty())
        EXPECT_TRUE(desktop.questions.isEmpty());
    else
        EXPECT_EQ(desktop.questions, QStringList{c.expectedQuestion});
    ASSERT_EQ(desktop.started.size(), 1u);
    EXPECT_EQ(desktop.started[0].cmd, 0);
    EXPECT_EQ(desktop.started[0].port, "/dev/ttyUSB3");
    EXPECT_EQ(SelectedFirmware, -1);
    EXPECT_EQ(ReportTexts(), QStringList{"Start at serial port \"/dev/ttyUSB3\""});
    EXPECT_EQ(window->StatusText(), "Start at serial port \"/dev/ttyUSB3\"");
    ExpectBusy();
}

INSTANTIATE_TEST_SUITE_P(
    Questions, UpdateQuestionTest,
    ::testing::Values(QuestionCase{"NormalUser", {}, false, kSaveQuestion},
                      QuestionCase{"NormalUserFormat", {"mf:+"}, false, kFormatQuestion},
                      QuestionCase{"InternalUser", {}, true, QString()},
                      QuestionCase{"InternalFormat", {"mf:+"}, true, kFormatQuestion},
                      QuestionCase{"FileFunctionsFormat", {"f:+", "mf:+"}, true, kFormatQuestion}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, BusyStateAndBackToIdleKeepsTheProgressBar) {
    CreateInternal({"f:+"});
    window->chkReadInfoOnly->setChecked(true);
    CancelRequested = true;
    window->ProgressBar1->setValue(55);
    window->btnProg->click();
    ExpectBusy();
    EXPECT_EQ(window->ProgressBar1->value(), 0);
    ASSERT_EQ(desktop.started.size(), 1u);
    EXPECT_FALSE(desktop.started[0].cancelRequested);
    EXPECT_TRUE(desktop.started[0].readInfoOnly);

    window->WMWorkerNotify(1, 42);
    window->SetIdle();
    ExpectIdle();
    EXPECT_EQ(window->ProgressBar1->value(), 42);
}

TEST_F(WindowTest, NothingStartsASecondRunWhileBusy) {
    QTemporaryDir dir;
    const QString file = dir.filePath("fw.txt");
    CreateInternal({"f:+"});
    window->btnProg->click();
    ASSERT_EQ(desktop.started.size(), 1u);

    // Disabled controls ignore clicks; the handlers refuse as well when called directly.
    desktop.chosenFiles = {file, file};
    window->btnProgClick();
    window->btnFileClick();
    window->menInfoFileClick();
    EXPECT_EQ(desktop.started.size(), 1u);
    EXPECT_TRUE(desktop.openDialogPaths.isEmpty());
    EXPECT_EQ(SelectedFirmware, -1);
}

TEST_F(WindowTest, CancelOnlySetsTheFlagAndTwiceIsLikeOnce) {
    CreateInternal();
    window->btnProg->click();
    window->btnCancel->click();
    EXPECT_TRUE(CancelRequested);
    window->btnCancelClick();
    EXPECT_TRUE(CancelRequested);
    ExpectBusy();
    window->WMWorkerNotify(10, 20);
    ExpectIdle();
    EXPECT_EQ(desktop.messages.back().text, "Process cancelled!");
}

TEST_F(WindowTest, ClosingWhileIdleAsksNothing) {
    Create();
    window->show();
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(desktop.questions.isEmpty());
}

TEST_F(WindowTest, ClosingWhileBusyAsksAndNoKeepsWindowAndRun) {
    CreateInternal();
    window->show();
    window->btnProg->click();
    desktop.answers = {false};
    window->btnClose->click();
    EXPECT_EQ(desktop.questions, QStringList{kCloseQuestion});
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(CancelRequested);
    ExpectBusy();
}

TEST_F(WindowTest, ClosingWhileBusyWithYesCancelsTheRunAndShowsNothingMore) {
    CreateInternal();
    window->show();
    window->btnProg->click();
    desktop.answers = {true};
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(CancelRequested);
    EXPECT_FALSE(window->isVisible());
    // The cancelled worker's final notification arrives after the close: nothing is shown.
    QCoreApplication::postEvent(window.get(), new WorkerNotifyEvent(10, 20));
    QCoreApplication::processEvents();
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_EQ(desktop.beeps, 0);
}

TEST_F(WindowTest, AFirmwareFileThatCannotBeReadStartsNoRunAndSaysSo) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("broken.txt").toStdString();
    std::ofstream(file) << "bootloader=3\nbootloader version=0\nclass=abc\n";
    CreateInternal({"f:+"});
    protocol->Add("old line");
    desktop.chosenFiles = {QString::fromStdString(file)};
    window->btnFile->click();

    EXPECT_TRUE(desktop.started.empty());
    ExpectIdle();
    EXPECT_EQ(SelectedFirmware, -1);
    ASSERT_EQ(desktop.messages.size(), 1u);
    const QString text = desktop.messages[0].text;
    EXPECT_TRUE(text.contains(QString::fromStdString(file))) << text.toStdString();
    EXPECT_EQ(window->StatusText(), text);
    EXPECT_EQ(ReportTexts(), QStringList{text});
    EXPECT_EQ(desktop.messages[0].title, "KLX56 Firmware Update v2017-07-05");
}

TEST_F(WindowTest, ACancelledFileDialogDoesNothing) {
    CreateInternal({"f:+"});
    window->btnFile->click();
    EXPECT_EQ(desktop.openDialogPaths.size(), 1);
    EXPECT_EQ(desktop.openDialogPaths[0], QCoreApplication::applicationFilePath());
    EXPECT_TRUE(desktop.started.empty());
    EXPECT_TRUE(desktop.messages.empty());
}

TEST_F(WindowTest, AWorkerThatCannotBeCreatedEndsTheRunAsAFailure) {
    CreateInternal();
    CommThreadClass = [](std::shared_ptr<NotificationSink>, int32_t,
                         std::string) -> std::unique_ptr<TCommThread> {
        throw std::runtime_error("no thread");
    };
    window->btnProg->click();
    ExpectIdle();
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].text, "Fatal Exception has occurred!");
}

} // namespace
} // namespace klx::test
