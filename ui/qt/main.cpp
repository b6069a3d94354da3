// klx56-update: the desktop window of the KLX56 firmware update.

#include "app/StartupArguments.h"
#include "klx/Version.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/OverviewWindow.h"
#include "ui/qt/PortMonitor.h"
#include "ui/qt/ReportWindow.h"
#include "ui/qt/TerminationSignal.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // Answered before QApplication, which needs a display: a wrong command line is told on the
    // terminal it was typed in, with or without one.
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("klx56-update %s\n", klx::kVersion);
        return EXIT_SUCCESS;
    }
    const std::vector<std::string> typed(argv, argv + argc);
    const auto early = klx::ParseStartupArguments(typed);
    if (!early || early->help) {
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

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("klx56-update"));
    QApplication::setOrganizationName(QStringLiteral("Orvanta"));

    // QApplication has taken its own options out of argv.
    const std::vector<std::string> argvList(argv, argv + argc);
    const auto startup = klx::ParseStartupArguments(argvList);
    if (!startup) {
        std::fputs(klx::kStartupUsage, stderr);
        return 2;
    }

    // The window owns its runs: closing it cancels a run still going and waits for it, and its
    // destruction joins whatever is left.
    klx::MainWindow window(
        klx::MainWindowSetup{startup->args, startup->port, klx::WindowPlatform::System(), {}});
    klx::OverviewWindow overview(&window);
    klx::ReportWindow report(&window, window.Options().userLevel);
    window.AttachWindows(&overview, &report);

    // A log-out ends the program as Close does, without the question.
    klx::TerminationSignal termination;
    if (termination.Error())
        std::fprintf(stderr, "klx56-update: a log-out will not wait for a run: %s\n",
                     termination.Error().message().c_str());
    QObject::connect(&termination, &klx::TerminationSignal::requested, &window,
                     &klx::MainWindow::Terminate);

    // Without a monitor (no netlink access) the list is still filled at start.
    klx::PortMonitor monitor;
    QObject::connect(&monitor, &klx::PortMonitor::portsChanged, &window,
                     &klx::MainWindow::OnPortsChanged);

    window.show();
    return app.exec();
}
