// klx56-update: the desktop window of the KLX56 firmware update.

#include "app/FileSizeSignal.h"
#include "app/ShownText.h"
#include "app/StartupArguments.h"
#include "klx/Version.h"
#include "ui/qt/PortMonitor.h"
#include "ui/qt/WindowProgram.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    klx::IgnoreFileSizeSignal();
    // Answered before QApplication, which needs a display: a wrong command line is told on the
    // terminal it was typed in, with or without one.
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("klx56-update %s\n", klx::kVersion);
        return EXIT_SUCCESS;
    }
    const std::vector<std::string> typed(argv, argv + argc);
    std::string why;
    const auto early = klx::ParseStartupArguments(typed, why);
    if (!early || early->help) {
        if (!early && !why.empty())
            std::fprintf(stderr, "klx56-update: %s\n", klx::TerminalText(why).c_str());
        std::fputs(klx::kStartupUsage, early ? stdout : stderr);
        return early ? EXIT_SUCCESS : 2;
    }
    if (const auto slip = klx::FindArgumentSlip(typed)) {
        std::fprintf(stderr,
                     "klx56-update: \"%s\" is not an argument; did you mean \"%s\"?\n"
                     "Run \"klx56-update --help\" for the options.\n",
                     slip->argument.c_str(), slip->meant.c_str());
        return 2;
    }
    // The station is made ready here too, for the same reason: a station that refuses (a
    // technician's option without the internal mode, a run log that is the firmware file, ...)
    // says why on the terminal and ends with its status, also where there is no display.
    std::unique_ptr<klx::StationSetup> station;
    if (early->station.open) {
        klx::StationRefusal refusal;
        station = klx::StationSetup::Make(klx::WindowStationRequest(early->station, early->args),
                                          refusal);
        if (!station) {
            std::fprintf(stderr, "klx56-update: %s\n", klx::TerminalText(refusal.why).c_str());
            return refusal.status;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("klx56-update"));
    QApplication::setOrganizationName(QStringLiteral("Orvanta"));

    // QApplication has taken its own options out of argv.
    const std::vector<std::string> argvList(argv, argv + argc);
    const auto startup = klx::ParseStartupArguments(argvList, why);
    if (!startup) {
        std::fputs(klx::kStartupUsage, stderr);
        return 2;
    }

    // The window owns its runs: closing it cancels a run still going and waits for it, and its
    // destruction joins whatever is left. A log-out ends the program as Close does, and is
    // caught until that wait is over.
    klx::WindowProgram program(
        klx::MainWindowSetup{startup->args, startup->port, klx::WindowPlatform::System(), {}});
    klx::MainWindow& window = program.Window();
    if (program.TerminationError())
        std::fprintf(stderr, "klx56-update: a log-out will not wait for a run: %s\n",
                     program.TerminationError().message().c_str());

    // Without a monitor (no netlink access) the list is still filled at start.
    klx::PortMonitor monitor;
    QObject::connect(&monitor, &klx::PortMonitor::portsChanged, &window,
                     &klx::MainWindow::OnPortsChanged);

    if (!startup->station.open) {
        window.show();
        return app.exec();
    }
    // The production bench: the station view fills the screen; the main window stays hidden.
    klx::StationWindowSetup setup;
    setup.station = startup->station;
    setup.args = startup->args;
    setup.prepared = std::move(station);
    program.OpenStation(std::move(setup)).showMaximized();
    return app.exec();
}
