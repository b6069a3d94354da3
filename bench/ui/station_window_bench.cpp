// The Qt station view while N simulated loggers update at once (default 64, paced at 115200
// baud): the time from a run's notification being posted to its tile being drawn (median, 95th
// percentile and worst, over every change a notification made; split into the wait for the
// window's thread and the drawing after it), and the CPU time of the window's
// own thread per slot. The runs' threads are not counted: they are the updater, not the window.
//
//   station_window_bench [--count N] [--baud B (0: unpaced)] [--width W --height H]
//
// Runs on whatever Qt platform is set (offscreen when none is): under xvfb-run with
// QT_QPA_PLATFORM=xcb the tiles are drawn through an X server as on a bench.

#include "ui/qt/StationGrid.h"
#include "ui/qt/StationWindow.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <time.h>

namespace {

// Every logger is plugged in from the start.
class AllPlugged : public klx::PortSource {
public:
    explicit AllPlugged(std::vector<std::string> ports) : ports_(std::move(ports)) {}
    std::vector<std::string> Ports() override { return ports_; }

private:
    std::vector<std::string> ports_;
};

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Ms(std::chrono::nanoseconds d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int count = 64, baud = 115200, width = 1920, height = 1080;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--count")
            count = std::clamp(value, 1, 64);
        else if (name == "--baud")
            baud = value;
        else if (name == "--width")
            width = value;
        else if (name == "--height")
            height = value;
    }
    // A settings folder of its own: the bench reads no user's settings.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);

    QProcess sim;
    // --baud 0: the simulator answers as fast as it can, without pacing.
    QStringList simOptions{"--count", QString::number(count), "--preset", "5"};
    if (baud > 0)
        simOptions << "--baud" << QString::number(baud);
    sim.start(QStringLiteral(KLX_SIM_PROGRAM), simOptions);
    if (!sim.waitForStarted(5000))
        return 2;
    QByteArray out;
    while (out.count('\n') < count && sim.waitForReadyRead(10000))
        out += sim.readAllStandardOutput();
    std::vector<std::string> ports;
    for (const QByteArray& line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            ports.push_back(line.trimmed().toStdString());
    if (static_cast<int>(ports.size()) < count) {
        std::fprintf(stderr, "the simulator named %zu ports\n", ports.size());
        return 2;
    }
    ports.resize(static_cast<size_t>(count));
    AllPlugged plugged(ports);

    std::vector<double> latencies, waits, draws;
    double worstMs = 0;
    std::chrono::nanoseconds worstAt{};
    const auto wallStart = std::chrono::steady_clock::now();
    std::mutex mutex;
    klx::StationWindowSetup setup;
    setup.station.open = true;
    setup.station.yes = true;
    setup.station.log = home.filePath("runs.log").toStdString();
    setup.args = {"klx56-update"};
    setup.platform = klx::WindowPlatform::System();
    setup.platform.beep = [] {};
    setup.ports = &plugged;
    setup.onTileDrawn = [&](size_t, std::chrono::nanoseconds waited,
                            std::chrono::nanoseconds drawn) {
        std::lock_guard lock(mutex);
        latencies.push_back(Ms(waited + drawn));
        if (Ms(waited + drawn) > worstMs) {
            worstMs = Ms(waited + drawn);
            worstAt = std::chrono::steady_clock::now() - wallStart;
        }
        waits.push_back(Ms(waited));
        draws.push_back(Ms(drawn));
    };

    const double cpuStart = ThreadCpuSeconds();
    int finished = 0;
    {
        klx::StationWindow window(std::move(setup));
        if (!window.Ready()) {
            std::fprintf(stderr, "%s\n", window.Refusal().c_str());
            return 2;
        }
        window.resize(width, height);
        window.show();
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const klx::StationTally& t = window.Model()->Tally();
            if (t.updated + t.failed >= count && window.Model()->Running() == 0)
                app.quit();
        });
        watch.start(50);
        QTimer::singleShot(30 * 60 * 1000, &app, &QApplication::quit);
        app.exec();
        finished = window.Model()->Tally().updated;
    }
    const double cpu = ThreadCpuSeconds() - cpuStart;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    sim.terminate();
    sim.waitForFinished(5000);

    // Median, 95th percentile and worst of a list of milliseconds.
    auto figures = [](std::vector<double> ms) {
        std::sort(ms.begin(), ms.end());
        auto at = [&](double q) {
            return ms.empty()
                       ? 0.0
                       : ms[std::min(ms.size() - 1,
                                     static_cast<size_t>(q * static_cast<double>(ms.size())))];
        };
        char text[120];
        std::snprintf(text, sizeof text, "median %.2f ms, 95%% %.2f ms, worst %.2f ms", at(0.5),
                      at(0.95), ms.empty() ? 0.0 : ms.back());
        return std::string(text);
    };
    std::printf("platform %s, %d slots at %d baud, window %dx%d\n",
                qgetenv("QT_QPA_PLATFORM").constData(), count, baud, width, height);
    std::printf("passed %d of %d in %.1f s\n", finished, count, wall);
    std::printf("notification to tile drawn: %zu changes, %s\n", latencies.size(),
                figures(latencies).c_str());
    // Where the time goes: waiting in the window's queue, and on the window's thread from taking
    // the notification to the tile on the screen.
    std::printf("  posted to taken on the window's thread: %s\n", figures(waits).c_str());
    std::printf("  taken to tile drawn: %s\n", figures(draws).c_str());
    std::printf("  the worst %.0f s after the start\n", Ms(worstAt) / 1000.0);
    std::printf("window thread CPU: %.3f s in all, %.1f ms per slot, %.1f%% of one core\n", cpu,
                cpu * 1000.0 / count, 100.0 * cpu / wall);
    return finished == count ? 0 : 1;
}
