// Whole runs from the window against the simulated logger on a pseudo-terminal, with real
// runs and real time.

#include "FirmwareFileWriter.h"
#include "WindowFixture.h"

#include "app/NotificationTexts.h"
#include "link/PortFactory.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace klx::test {
namespace {

#ifdef KLX_SIM_PROGRAM

constexpr int kRunTimeoutMs = 60000;

class SimulatorWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        realRuns = true;
        ASSERT_TRUE(dir.isValid());
    }

    void TearDown() override {
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            if (!sim.waitForFinished(5000))
                sim.kill();
            sim.waitForFinished(2000);
        }
        // A run still going is cancelled and joined when the window goes.
        WindowTest::TearDown();
    }

    // Starts the simulator; its first line of output is the port.
    void StartSimulator(const QStringList& options) {
        sim.start(QStringLiteral(KLX_SIM_PROGRAM), options);
        ASSERT_TRUE(sim.waitForStarted(5000));
        QByteArray line;
        while (!line.contains('\n') && sim.waitForReadyRead(5000))
            line += sim.readAllStandardOutput();
        ASSERT_TRUE(line.contains('\n')) << "no port from the simulator";
        port = line.left(line.indexOf('\n')).trimmed().toStdString();
        ASSERT_FALSE(port.empty());
    }

    // Stops the simulator so it writes what it was programmed with.
    QStringList ProgrammedRecords(const QString& file) {
        sim.terminate();
        EXPECT_TRUE(sim.waitForFinished(5000));
        QFile records(file);
        if (!records.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromLatin1(records.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    bool WaitUntilIdle() {
        return QTest::qWaitFor([&] { return !window->IsBusy() && !desktop.messages.empty(); },
                               kRunTimeoutMs);
    }

    QTemporaryDir dir;
    QProcess sim;
    std::string port;
};

TEST_F(SimulatorWindowTest, UpdateFromANormalUsersWindowSucceeds) {
    StartSimulator({"--preset", "6"});
    Create({}, QVariant(), port);
    window->show();
    desktop.answers = {true};
    window->UpdateButton()->click();
    ASSERT_EQ(desktop.questions.size(), 1);
    ExpectBusy();

    ASSERT_TRUE(WaitUntilIdle()) << ReportTexts().join('\n').toStdString();
    ExpectIdle();
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].text, "Update KLX56 V2.00 succesfully completed.");
    EXPECT_EQ(window->StatusText(), "Update KLX56 V2.00 succesfully completed.");
    EXPECT_EQ(window->ProgressBar()->value(), 100);
    EXPECT_EQ(desktop.beeps, 0);
    const QStringList report = ReportTexts();
    ASSERT_FALSE(report.isEmpty());
    EXPECT_EQ(report.first(), QString("Start at serial port \"%1\"").arg(port.c_str()));
    EXPECT_TRUE(report.contains("Update KLX56 V2.00 BL3.0"));
    // The version the logger reports after its restart follows the success text.
    ASSERT_GE(report.size(), 2);
    EXPECT_EQ(report[report.size() - 2], "Update KLX56 V2.00 succesfully completed.");
    EXPECT_EQ(report.last(), "KLX56 now reports V2.00");
}

TEST_F(SimulatorWindowTest, FileButtonProgramsTheChosenFile) {
    const QString recordsFile = dir.filePath("records.txt");
    StartSimulator({"--preset", "5", "--records-out", recordsFile});
    // Slot 5's image under another version number, so the result names the file's header.
    FirmwareHeader header = Catalogue().Header(5);
    header.versionLow = 70;
    header.date = "01.01.2021 00:00:00";
    const std::vector<std::string> lines = BuiltInLines(5);
    const QString firmware = dir.filePath("klx56-v1.70.txt");
    WriteFirmwareFile(firmware.toStdString(), header, lines);

    CreateInternal({"f:+"});
    window->PortBox()->setEditText(QString::fromStdString(port));
    desktop.chosenFiles = {firmware};
    window->FileButton()->click();
    EXPECT_TRUE(desktop.questions.isEmpty());
    ASSERT_TRUE(window->IsBusy());

    ASSERT_TRUE(WaitUntilIdle()) << ReportTexts().join('\n').toStdString();
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].text, "Update KLX56 V1.70 succesfully completed.");
    EXPECT_EQ(window->SelectedSlot(), 0);
    // The simulated logger runs slot 5's own version: a warning, not a failure.
    const QStringList report = ReportTexts();
    ASSERT_GE(report.size(), 2);
    EXPECT_EQ(report[report.size() - 2], "KLX56 now reports V1.69");
    EXPECT_EQ(report.last(), "Warning: KLX56 reports V1.69, but the image programmed is V1.70.");

    const QStringList records = ProgrammedRecords(recordsFile);
    ASSERT_EQ(records.size(), static_cast<int>(lines.size()) - 1);
    for (int i = 0; i < records.size(); ++i)
        ASSERT_EQ(records[i].trimmed().toStdString(), lines[i]) << "record " << i;
}

TEST_F(SimulatorWindowTest, ALoggerThatDoesNotAnswerIsTriedAgainOnTheSameReport) {
    // The first identity exchange gets no answer in all five tries; the repeated run succeeds.
    StartSimulator({"--preset", "6", "--no-reply", "identity:5"});
    CreateInternal();
    window->PortBox()->setEditText(QString::fromStdString(port));
    window->UpdateButton()->click();

    ASSERT_TRUE(WaitUntilIdle()) << ReportTexts().join('\n').toStdString();
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].text, "Update KLX56 V2.00 succesfully completed.");
    const QStringList report = ReportTexts();
    const QString start = QString("Start at serial port \"%1\"").arg(port.c_str());
    ASSERT_GE(report.size(), 3);
    EXPECT_EQ(report[0], start);
    EXPECT_EQ(report[1], "Repeat update because communication error!");
    EXPECT_EQ(report[2], start);
    EXPECT_EQ(report.count(start), 2);
}

// After reading the identity only the logger waits in its bootloader: the report and the status
// bar say so once, after the final text.
TEST_F(SimulatorWindowTest, ALoggerLeftInItsBootloaderIsSaidOnce) {
    StartSimulator({"--preset", "6"});
    CreateInternal();
    window->PortBox()->setEditText(QString::fromStdString(port));
    window->ReadInfoOnlyBox()->setChecked(true);
    window->UpdateButton()->click();

    ASSERT_TRUE(WaitUntilIdle()) << ReportTexts().join('\n').toStdString();
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].text, "Only read update info!");
    const QStringList report = ReportTexts();
    const QString waiting = QString::fromLatin1(kWaitingInBootloaderText);
    EXPECT_EQ(report.count(waiting), 1);
    EXPECT_EQ(report.last(), waiting);
    EXPECT_EQ(window->StatusText(), waiting);
}

// A port that another program holds: the report gives the operating system's reason after the
// failure text, as the command-line tool does.
TEST_F(SimulatorWindowTest, ABusyPortIsReportedWithTheSystemsReason) {
    StartSimulator({"--preset", "6"});
    std::error_code why;
    std::unique_ptr<Port> held = OpenSystemSerialPort(port, 9600, why);
    ASSERT_NE(held, nullptr) << why.message();
    CreateInternal();
    window->PortBox()->setEditText(QString::fromStdString(port));
    window->UpdateButton()->click();

    ASSERT_TRUE(WaitUntilIdle()) << ReportTexts().join('\n').toStdString();
    held.reset();
    const QStringList report = ReportTexts();
    ASSERT_GE(report.size(), 3);
    EXPECT_EQ(report[report.size() - 2],
              QString("Aborted because serial port \"%1\" is not ready!").arg(port.c_str()));
    EXPECT_TRUE(report.last().contains("held by another program")) << report.last().toStdString();
    EXPECT_EQ(window->StatusText(),
              QString("Aborted because serial port \"%1\" is not ready!").arg(port.c_str()));
}

TEST_F(SimulatorWindowTest, ClosingDuringARunEndsTheRunBeforeTheWindowIsGone) {
    StartSimulator({"--preset", "6"});
    CreateInternal();
    window->PortBox()->setEditText(QString::fromStdString(port));
    window->show();
    window->UpdateButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->ProgressBar()->value() >= 5; }, 20000));
    desktop.answers = {true};
    EXPECT_TRUE(window->close());
    // The run has ended: its final notification is already waiting, and it shows nothing.
    EXPECT_TRUE(desktop.messages.empty());
    QCoreApplication::processEvents();
    ASSERT_FALSE(spy.seen.empty());
    EXPECT_EQ(spy.seen.back(), (NotificationOf(10, 20)));
    EXPECT_TRUE(desktop.messages.empty());
}

// Info > Check port in the internal mode: the check runs beside the window, which stays idle,
// and its findings come into the report under their heading.
TEST_F(SimulatorWindowTest, CheckPortWritesTheFindingsIntoTheReport) {
    StartSimulator({"--preset", "6", "--baud", "9600"});
    Create({}, 9071, port);
    window->show();
    ASSERT_TRUE(window->CheckPortAction()->isVisible());
    window->CheckPortAction()->trigger();
    EXPECT_FALSE(window->IsBusy());
    const QString heading = QString("Check of port %1: nothing is wrong").arg(port.c_str());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReportTexts().contains(heading); }, kRunTimeoutMs))
        << ReportTexts().join('\n').toStdString();
    const QStringList report = ReportTexts();
    EXPECT_TRUE(report.filter("ok       logger: the logger answers: KLX56").size() == 1)
        << report.join('\n').toStdString();
    EXPECT_TRUE(desktop.messages.empty());
}

#else

TEST(SimulatorWindowTest, NeedsTheSimulator) {
    GTEST_SKIP() << "klx56-sim is not built";
}

#endif

} // namespace
} // namespace klx::test
