#pragma once
// The desktop program's windows with the log-out's handler around them, made in the one order
// that keeps a log-out safe: the handler is installed before the main window exists and given
// back to the system only after the window's destructor has waited for its run. A log-out
// that repeats its SIGTERM while the window closes (or while its destructor joins a run that
// would not end within the close's wait) is then caught, not the end of the program in the
// middle of programming a logger.

#include "ui/qt/MainWindow.h"
#include "ui/qt/OverviewWindow.h"
#include "ui/qt/ReportWindow.h"
#include "ui/qt/TerminationSignal.h"

#include <system_error>

namespace klx {

class WindowProgram {
public:
    explicit WindowProgram(MainWindowSetup setup);

    MainWindow& Window() { return window_; }
    // Why a log-out cannot be caught (it then ends the program the default way); empty when it
    // can.
    std::error_code TerminationError() const { return termination_.Error(); }

private:
    // Members are destroyed in reverse: the handler outlives the windows.
    TerminationSignal termination_;
    MainWindow window_;
    OverviewWindow overview_;
    ReportWindow report_;
};

} // namespace klx
