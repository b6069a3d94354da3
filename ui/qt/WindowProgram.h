#pragma once
// The desktop program's windows with the log-out's handler around them, made in the one order
// that keeps a log-out safe: the handler is installed before the main window exists and given
// back to the system only after the window's destructor has waited for its run. A log-out
// that repeats its SIGTERM while the window closes (or while its destructor joins a run that
// would not end within the close's wait) is then caught, not the end of the program in the
// middle of programming a logger. The station view, opened with --station or from the
// technician's menu, is held here too and gone before the main window.

#include "ui/qt/MainWindow.h"
#include "ui/qt/OverviewWindow.h"
#include "ui/qt/ReportWindow.h"
#include "ui/qt/StationWindow.h"
#include "ui/qt/TerminationSignal.h"

#include <memory>
#include <system_error>

namespace klx {

class WindowProgram {
public:
    explicit WindowProgram(MainWindowSetup setup);

    MainWindow& Window() { return window_; }
    // Opens the station view in place of the main window, which comes back when it closes. The
    // station's own options are in setup; the main window's options apply when it has none.
    StationWindow& OpenStation(StationWindowSetup setup);
    // The station view while it is open; null otherwise.
    StationWindow* Station() { return stationOpen_ ? station_.get() : nullptr; }
    // Why a log-out cannot be caught (it then ends the program the default way); empty when it
    // can.
    std::error_code TerminationError() const { return termination_.Error(); }

private:
    // Members are destroyed in reverse: the handler outlives the windows.
    TerminationSignal termination_;
    std::vector<std::string> args_;
    WindowPlatform platform_;
    MainWindow window_;
    OverviewWindow overview_;
    ReportWindow report_;
    std::unique_ptr<StationWindow> station_;
    bool stationOpen_ = false;
};

} // namespace klx
