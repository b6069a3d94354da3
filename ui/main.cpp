// klx56-update: the desktop window of the KLX56 firmware update.

#include "bootloader/KLX56CommThread.h"
#include "klx/Version.h"
#include "link/CommThread.h"
#include "ui/InfoWindow.h"
#include "ui/MainWindow.h"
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

    klx::CommThreadClass = klx::TKLX56CommThread::Factory();

    int result = EXIT_SUCCESS;
    {
        klx::TfrmMain frmMain(
            klx::MainWindowSetup{startup->args, startup->port, klx::WindowPlatform::System()});
        klx::TfrmInfo frmInfo(&frmMain);
        klx::TfrmProtocol frmProtocol(&frmMain);
        frmMain.AttachWindows(&frmInfo, &frmProtocol);

        // Without a monitor (no netlink access) the list is still filled at start.
        klx::PortMonitor monitor;
        QObject::connect(&monitor, &klx::PortMonitor::portsChanged, &frmMain,
                         &klx::TfrmMain::WMDeviceChange);

        frmMain.show();
        result = app.exec();
    }

    // The window waited for a cancelled worker when it was closed during a run. A worker that is
    // still stuck must not see the program's data destroyed under it: leave without running the
    // static destructors; the system closes the port.
    if (!klx::TCommThread::WaitForWorkers(0)) {
        std::fflush(nullptr);
        std::_Exit(result);
    }
    return result;
}
