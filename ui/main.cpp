// klx56-update: the desktop window of the KLX56 firmware update.

#include "klx/Version.h"
#include "ui/MainWindow.h"
#include "ui/OverviewWindow.h"
#include "ui/PortMonitor.h"
#include "ui/ReportWindow.h"
#include "ui/StartupArguments.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // Answered before QApplication, which needs a display.
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("klx56-update %s\n", klx::kVersion);
        return EXIT_SUCCESS;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("klx56-update"));
    QApplication::setOrganizationName(QStringLiteral("Orvanta"));

    // QApplication has taken its own options out of argv.
    const std::vector<std::string> argvList(argv, argv + argc);
    const auto startup = klx::ParseStartupArguments(argvList);
    if (!startup || startup->help) {
        std::fputs(klx::kStartupUsage, startup ? stdout : stderr);
        return startup ? EXIT_SUCCESS : 2;
    }

    // The window owns its runs: closing it cancels a run still going and waits for it, and its
    // destruction joins whatever is left.
    klx::MainWindow window(
        klx::MainWindowSetup{startup->args, startup->port, klx::WindowPlatform::System(), {}});
    klx::OverviewWindow overview(&window);
    klx::ReportWindow report(&window, window.Options().userLevel);
    window.AttachWindows(&overview, &report);

    // Without a monitor (no netlink access) the list is still filled at start.
    klx::PortMonitor monitor;
    QObject::connect(&monitor, &klx::PortMonitor::portsChanged, &window,
                     &klx::MainWindow::OnPortsChanged);

    window.show();
    return app.exec();
}
