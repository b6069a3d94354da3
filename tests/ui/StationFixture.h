#pragma once
// A station window on the scripted desktop, against klx56-sim serving several loggers, with the
// adapter's port list in the test's hands: a logger is plugged in when the test puts its port on
// the list and unplugged when it takes it off.

#include "WindowFixture.h"

#include "ui/qt/StationGrid.h"
#include "ui/qt/StationWindow.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <mutex>

namespace klx::test {

// The port list the station reads, as the test sets it.
class BenchPorts : public PortSource {
public:
    std::vector<std::string> Ports() override {
        std::lock_guard lock(mutex_);
        return ports_;
    }
    void Plug(const std::string& port) {
        std::lock_guard lock(mutex_);
        ports_.push_back(port);
    }
    void Unplug(const std::string& port) {
        std::lock_guard lock(mutex_);
        std::erase(ports_, port);
    }

private:
    std::mutex mutex_;
    std::vector<std::string> ports_;
};

class StationTest : public WindowTest {
protected:
    static constexpr int kRunTimeoutMs = 90000;

    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        logPath = dir.filePath("runs.log").toStdString();
    }

    void TearDown() override {
        // The window goes first: its updates end before the loggers do.
        station.reset();
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            if (!sim.waitForFinished(5000))
                sim.kill();
            sim.waitForFinished(2000);
        }
        WindowTest::TearDown();
    }

#ifdef KLX_SIM_PROGRAM
    // Starts the simulator with count loggers; its first count lines are their ports.
    void StartSimulator(int count, const QStringList& options) {
        sim.start(QStringLiteral(KLX_SIM_PROGRAM),
                  QStringList{"--count", QString::number(count)} + options);
        ASSERT_TRUE(sim.waitForStarted(5000));
        QByteArray out;
        while (out.count('\n') < count && sim.waitForReadyRead(5000))
            out += sim.readAllStandardOutput();
        const QList<QByteArray> lines = out.split('\n');
        ASSERT_GE(lines.size(), count) << "the simulator named fewer ports";
        for (int i = 0; i < count; ++i)
            loggers.push_back(lines[i].trimmed().toStdString());
    }
#endif

    // Opens the station view with these options besides the test's run log.
    void Open(StationArguments arguments, std::vector<std::string> args = {"klx56-update"}) {
        arguments.open = true;
        if (arguments.log.empty())
            arguments.log = logPath;
        StationWindowSetup setup;
        setup.station = std::move(arguments);
        setup.args = std::move(args);
        setup.platform = desktop.Platform();
        setup.ports = &ports;
        station = std::make_unique<StationWindow>(std::move(setup));
        station->resize(1280, 800);
        station->show();
    }

    StationTile* TileOf(const std::string& port) const {
        for (int i = 0; i < station->Grid()->Count(); ++i)
            if (station->Grid()->Tile(i)->Content().Line(TileLineRole::Name).find(port) !=
                std::string::npos)
                return station->Grid()->Tile(i);
        return nullptr;
    }

    // Waits until the port's tile shows the state word.
    bool WaitForState(const std::string& port, const std::string& word,
                      int timeoutMs = kRunTimeoutMs) {
        return QTest::qWaitFor(
            [&] {
                const StationTile* tile = TileOf(port);
                return tile != nullptr && tile->Content().Line(TileLineRole::State) == word;
            },
            timeoutMs);
    }

    std::string Describe() const {
        std::string text;
        for (int i = 0; station && i < station->Grid()->Count(); ++i)
            text += station->Grid()->Tile(i)->accessibleDescription().toStdString() + "\n";
        return text;
    }

    QTemporaryDir dir;
    QProcess sim;
    std::vector<std::string> loggers;
    BenchPorts ports;
    std::string logPath;
    std::unique_ptr<StationWindow> station;
};

} // namespace klx::test
