// The station view against simulated loggers on pseudo-terminals, with real runs and real time:
// loggers plugged in one after another, one unplugged during its update, one that never answers;
// the tiles, the tally, the run log and what the loggers were programmed with. Then the
// keyboard, the format question and the close.

#include "FirmwareFileWriter.h"
#include "StationFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>

#include <fstream>
#include <map>

namespace klx::test {
namespace {

#ifdef KLX_SIM_PROGRAM

constexpr const char* kPassedText = "Update KLX56 V1.69 succesfully completed.";

struct LogLine {
    std::string port;
    int code = -1;
};

std::vector<LogLine> ReadRunLog(const std::string& path) {
    std::vector<LogLine> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        lines.push_back({o.value("port").toString().toStdString(), o.value("code").toInt(-1)});
    }
    return lines;
}

QStringList Records(const QString& file) {
    QFile records(file);
    if (!records.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLatin1(records.readAll()).split('\n', Qt::SkipEmptyParts);
}

class StationSimulatorTest : public StationTest {};

TEST_F(StationSimulatorTest, EightLoggersPluggedInOneAfterAnother) {
    // Logger 3 goes away during its programming (its pseudo-terminal closes, its port leaves
    // the list); logger 6 never answers, so each try ends with 30 before programming began.
    constexpr int kCount = 8;
    constexpr int kUnplugged = 2, kSilent = 5;
    QStringList options{"--preset", "5"};
    for (int i = 0; i < kCount; ++i)
        options << "--logger" << QString::number(i + 1) << "--records-out"
                << dir.filePath(QStringLiteral("records%1.txt").arg(i + 1));
    options << "--logger" << QString::number(kUnplugged + 1) << "--hangup-after-records"
            << "20";
    options << "--logger" << QString::number(kSilent + 1) << "--no-reply"
            << "identity:1000000";
    StartSimulator(kCount, options);
    ASSERT_EQ(loggers.size(), static_cast<size_t>(kCount));

    StationArguments arguments;
    arguments.yes = true;
    Open(arguments);
    ASSERT_TRUE(station->Ready()) << station->Refusal();
    EXPECT_TRUE(desktop.questions.isEmpty());

    for (int i = 0; i < kCount; ++i) {
        ports.Plug(loggers[i]);
        // Seen and started before the next one comes.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const StationTile* tile = TileOf(loggers[i]);
                return tile != nullptr && tile->Content().state != SlotState::Empty &&
                       tile->Content().state != SlotState::Present;
            },
            10000))
            << Describe();
        if (i == kUnplugged) {
            ASSERT_TRUE(WaitForState(loggers[i], "Updating", 10000)) << Describe();
            ports.Unplug(loggers[i]);
        }
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return station->Model()->Tally().updated == 6; }, kRunTimeoutMs))
        << Describe();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return station->Model()->Tally().failed == 2 && station->Model()->Running() == 0; },
        kRunTimeoutMs))
        << Describe();

    for (int i = 0; i < kCount; ++i) {
        const StationTile* tile = TileOf(loggers[i]);
        ASSERT_NE(tile, nullptr) << loggers[i];
        const TileContent& c = tile->Content();
        SCOPED_TRACE(Describe());
        const std::string word = c.Line(TileLineRole::State);
        if (i == kSilent) {
            EXPECT_EQ(word, "Failed");
            EXPECT_EQ(c.state, SlotState::Failed);
            EXPECT_EQ(c.Line(TileLineRole::Status), "Status 30");
            EXPECT_FALSE(c.Line(TileLineRole::Advice).empty());
        } else if (i == kUnplugged) {
            // Pulled out half-programmed: the tile stays red with its status, marked as pulled,
            // so that the operator sees what happened to the logger in their hand.
            EXPECT_EQ(word, "Failed");
            EXPECT_EQ(c.state, SlotState::Failed);
            EXPECT_EQ(c.Line(TileLineRole::Status), "Status 11");
            EXPECT_FALSE(c.Line(TileLineRole::Pulled).empty());
            EXPECT_FALSE(tile->StatusLabel()->isHidden());
        } else {
            EXPECT_EQ(word, "Passed");
            EXPECT_EQ(c.state, SlotState::Passed);
            EXPECT_EQ(c.Line(TileLineRole::Result), kPassedText);
        }
        EXPECT_EQ(tile->accessibleName().toStdString(), c.Line(TileLineRole::Name) + ", " + word);
    }
    const StationTally tally = station->Model()->Tally();
    EXPECT_EQ(tally.updated, 6);
    EXPECT_EQ(tally.failed, 2);
    EXPECT_EQ(tally.retried, 2); // the silent logger's second and third tries
    EXPECT_EQ(desktop.beeps, 2);
    const QString header = station->HeaderBar()->TallyLabel()->text();
    EXPECT_TRUE(
        header.startsWith(QString::fromUtf8("Passed 6  \u00b7  Failed 2  \u00b7  Retried 2")))
        << header.toStdString();
    EXPECT_EQ(station->HeaderBar()->LogLabel()->text().toStdString(), "Run log: " + logPath);

    // One line per logger, in the order they ended; the retries are no lines of their own.
    const std::vector<LogLine> log = ReadRunLog(logPath);
    ASSERT_EQ(log.size(), static_cast<size_t>(kCount));
    std::map<std::string, int> codes;
    for (const LogLine& line : log)
        codes[line.port] = line.code;
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(loggers[i]);
        ASSERT_EQ(codes.count(loggers[i]), 1u);
        if (i == kSilent)
            EXPECT_EQ(codes[loggers[i]], ToInt(FailureCode::Communication));
        else if (i == kUnplugged)
            EXPECT_EQ(codes[loggers[i]], ToInt(FailureCode::PortIo));
        else
            EXPECT_EQ(codes[loggers[i]], 0);
    }

    // What the loggers that passed hold is the image, record for record.
    station.reset();
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(10000));
    const std::vector<std::string> lines = BuiltInLines(5);
    for (int i = 0; i < kCount; ++i) {
        if (i == kSilent || i == kUnplugged)
            continue;
        const QStringList records =
            Records(dir.filePath(QStringLiteral("records%1.txt").arg(i + 1)));
        ASSERT_EQ(records.size(), static_cast<int>(lines.size()) - 1) << "logger " << i + 1;
        for (int r = 0; r < records.size(); ++r)
            ASSERT_EQ(records[r].trimmed().toStdString(), lines[static_cast<size_t>(r)])
                << "logger " << i + 1 << ", record " << r;
    }
}

// The bench by the keyboard alone: Start has the focus and Enter starts; the focus then goes to
// the tiles, and Tab walks from the buttons through the tiles.
TEST_F(StationSimulatorTest, KeyboardAloneStartsAndWalksTheTiles) {
    StartSimulator(2, {"--preset", "5"});
    ports.Plug(loggers[0]);
    ports.Plug(loggers[1]);
    Open({});
    ASSERT_TRUE(station->Ready()) << station->Refusal();
    station->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(station.get()));
    QPushButton* start = station->HeaderBar()->StartButton();
    ASSERT_TRUE(QTest::qWaitFor([&] { return station->Grid()->Count() == 2; }, 5000));
    EXPECT_TRUE(WaitForState(loggers[0], "Ready", 5000)) << Describe();
    EXPECT_EQ(QApplication::focusWidget(), start);
    EXPECT_FALSE(station->HeaderBar()->StopButton()->isEnabled());

    // The first Start asks what the Update button asks a normal user; Enter on Yes goes on.
    desktop.answers = {true};
    QTest::keyClick(start, Qt::Key_Return);
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(station->HeaderBar()->StopButton()->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), station->Grid()->Tile(0));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), station->Grid()->Tile(1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), station->Grid()->Tile(0));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), station->HeaderBar()->StopButton());

    ASSERT_TRUE(WaitForState(loggers[0], "Passed")) << Describe();
    ASSERT_TRUE(WaitForState(loggers[1], "Passed")) << Describe();
    // Stop by Enter on the focused button: nothing new would start; Start comes back.
    QTest::keyClick(station->HeaderBar()->StopButton(), Qt::Key_Enter);
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), start);
    // Asked once, at the first Start only.
    EXPECT_EQ(desktop.questions.size(), 1);
}

// Formatting erases the loggers' measurements: the first Start asks, No starts nothing, and
// the question is not asked again once answered Yes.
TEST_F(StationSimulatorTest, FormattingIsConfirmedBeforeTheFirstUpdate) {
    StartSimulator(1, {"--preset", "5"});
    ports.Plug(loggers[0]);
    StationArguments arguments;
    arguments.format = true;
    Open(arguments);
    ASSERT_TRUE(station->Ready()) << station->Refusal();
    ASSERT_TRUE(WaitForState(loggers[0], "Ready", 5000)) << Describe();

    desktop.answers = {false};
    station->HeaderBar()->StartButton()->click();
    ASSERT_EQ(desktop.questions.size(), 1);
    EXPECT_TRUE(station->HeaderBar()->StartButton()->isEnabled());
    QTest::qWait(3 * kStationPollMs);
    EXPECT_EQ(TileOf(loggers[0])->Content().Line(TileLineRole::State), "Ready");

    desktop.answers = {true};
    station->HeaderBar()->StartButton()->click();
    ASSERT_EQ(desktop.questions.size(), 2);
    EXPECT_EQ(desktop.questions[1], desktop.questions[0]);
    ASSERT_TRUE(WaitForState(loggers[0], "Passed")) << Describe();
    station->HeaderBar()->StopButton()->click();
    station->HeaderBar()->StartButton()->click();
    EXPECT_EQ(desktop.questions.size(), 2);
}

// Closing while a logger is being programmed asks, with No as the default; No keeps the window,
// Yes lets the update finish (it passes and is logged) and then the window closes.
TEST_F(StationSimulatorTest, ClosingDuringAnUpdateAsksAndThenLetsItFinish) {
    // Paced, so that the update is still going when the close comes.
    StartSimulator(1, {"--preset", "5", "--baud", "115200"});
    ports.Plug(loggers[0]);
    StationArguments arguments;
    arguments.yes = true;
    Open(arguments);
    ASSERT_TRUE(station->Ready()) << station->Refusal();
    ASSERT_TRUE(WaitForState(loggers[0], "Updating", 10000)) << Describe();
    bool closed = false;
    QObject::connect(station.get(), &StationWindow::closed, [&] { closed = true; });

    desktop.answers = {false};
    EXPECT_FALSE(station->close());
    ASSERT_EQ(desktop.asked.size(), 1u);
    EXPECT_TRUE(desktop.asked[0].noIsDefault);
    EXPECT_TRUE(station->isVisible());

    desktop.answers = {true};
    EXPECT_FALSE(station->close());
    EXPECT_TRUE(station->isVisible()) << "the window stays while its update finishes";
    EXPECT_FALSE(station->HeaderBar()->StartButton()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, kRunTimeoutMs)) << Describe();
    EXPECT_FALSE(station->isVisible());
    EXPECT_EQ(station->Model()->Tally().updated, 1);
    const std::vector<LogLine> log = ReadRunLog(logPath);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].code, 0);
}

#endif

// A run log that cannot be written: the header says why and nothing starts; Start tries the log
// again, and once its folder is there the station starts.
TEST_F(StationTest, ARunLogThatCannotBeOpenedIsTriedAgainByStart) {
    StationArguments arguments;
    arguments.yes = true; // no question before the start
    const QString folder = dir.filePath("not-yet");
    arguments.log = (folder + "/runs.log").toStdString();
    Open(arguments);
    ASSERT_TRUE(station->Ready()) << station->Refusal();
    EXPECT_FALSE(station->HeaderBar()->ProblemLabel()->isHidden());
    EXPECT_TRUE(station->HeaderBar()->ProblemLabel()->toolTip().contains(folder) ||
                station->HeaderBar()->ProblemLabel()->text().contains(folder))
        << station->HeaderBar()->ProblemLabel()->text().toStdString();
    station->HeaderBar()->StartButton()->click();
    EXPECT_FALSE(station->Model()->Header().started);
    // The status line never asks for a button that is off.
    EXPECT_EQ(station->HeaderBar()->StartButton()->isEnabled(),
              StationControlsOf(station->Model()->Header()).startEnabled);

    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(station->HeaderBar()->StartButton()->isEnabled());
    station->HeaderBar()->StartButton()->click();
    EXPECT_TRUE(station->Model()->Header().started);
    EXPECT_TRUE(station->HeaderBar()->ProblemLabel()->isHidden());
    EXPECT_TRUE(station->HeaderBar()->StopButton()->isEnabled());
}

// A file of one's own is for technicians, as in the command line's station.
TEST_F(StationTest, AFirmwareFileNeedsTheInternalMode) {
    StationArguments arguments;
    arguments.file = dir.filePath("any.klx").toStdString();
    Open(arguments);
    EXPECT_FALSE(station->Ready());
    EXPECT_NE(station->Refusal().find("--file"), std::string::npos) << station->Refusal();
    EXPECT_FALSE(station->HeaderBar()->StartButton()->isEnabled());
}

} // namespace
} // namespace klx::test
