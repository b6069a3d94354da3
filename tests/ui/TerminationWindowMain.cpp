// The window as klx56-update sets it up, on an offscreen desktop that answers Yes, starting an
// update at once on the port given as argument 1: the program the log-out test sends SIGTERM.
// It prints "progress N" as the bar moves, every message box as "message: TEXT", and once the
// event loop has ended whether the port can be taken ("port free" / "port held").

#include "ui/qt/WindowProgram.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The port is locked by whoever has it open for a run.
bool PortFree(const std::string& port) {
    const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: termination_window PORT\n", stderr);
        return 2;
    }
    const std::string port = argv[1];

    klx::WindowPlatform desktop = klx::WindowPlatform::System();
    desktop.confirm = [](QWidget*, const klx::Question&) { return true; };
    desktop.message = [](QWidget*, const QString&, const QString& text) {
        std::printf("message: %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    };
    desktop.beep = [] {};
    desktop.isApplicationActive = [] { return true; };
    desktop.listPorts = [port] { return std::vector<std::string>{port}; };

    int result = 0;
    {
        // Set up as klx56-update sets it up.
        klx::WindowProgram program(klx::MainWindowSetup{{argv[0]}, port, desktop, {}});
        if (program.TerminationError())
            return 3;
        klx::MainWindow& window = program.Window();

        int shown = -1;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const int value = window.ProgressBar()->value();
            if (value != shown) {
                shown = value;
                std::printf("progress %d\n", value);
                std::fflush(stdout);
            }
        });
        watch.start(20);

        window.show();
        QTimer::singleShot(0, &window, [&] { window.UpdateButton()->click(); });
        result = app.exec();
        std::printf("%s\n", PortFree(port) ? "port free" : "port held");
        std::fflush(stdout);
    }
    return result;
}
