/*
 * Builds the desktop program's windows and wires two requests to them: a log-out signal ends the
 * open station or else the main window, and the main window's station request opens a station view
 * when it is allowed. OpenStation hides the main and report windows behind the station and, when
 * the station closes, shows again only those that were visible before. station_ and stationOpen_
 * are shared with Station(), which returns the station only while stationOpen_ is set.
 */
#include "ui/qt/WindowProgram.h"

namespace klx {

// args_ and platform_ are read from setup before window_ takes it by move; this holds because the
// header declares both before window_, and members are initialised in declaration order.
WindowProgram::WindowProgram(MainWindowSetup setup)
    : args_(setup.args), platform_(setup.platform), window_(std::move(setup)), overview_(&window_),
      report_(&window_, window_.Options().userLevel) {
    window_.AttachWindows(&overview_, &report_);
    // A log-out ends the program as Close does, without the question; a station lets the
    // updates going on finish first.
    QObject::connect(&termination_, &TerminationSignal::requested, &window_, [this] {
        if (StationWindow* station = Station())
            station->Terminate();
        else
            window_.Terminate();
    });
    // The request is dropped silently when StationViewMayOpen refuses it for this user level, a
    // run in progress or a station already open.
    QObject::connect(&window_, &MainWindow::stationRequested, &window_, [this] {
        if (!StationViewMayOpen(window_.Options().userLevel, window_.IsBusy(),
                                Station() != nullptr))
            return;
        StationWindowSetup station;
        station.station.open = true;
        station.platform = platform_;
        OpenStation(std::move(station)).showMaximized();
    });
}

StationWindow& WindowProgram::OpenStation(StationWindowSetup setup) {
    // A station setup without arguments of its own runs with the main program's arguments.
    if (setup.args.empty())
        setup.args = args_;
    // Visibility is recorded before hiding, so a main window that was never shown (a start with
    // --station) stays hidden after the station closes.
    const bool mainShown = window_.isVisible();
    const bool reportShown = report_.isVisible();
    // Assigning station_ destroys any earlier station; a closed station stays in station_ until
    // then, which is why openness is kept in stationOpen_ rather than read from the pointer.
    station_ = std::make_unique<StationWindow>(std::move(setup));
    stationOpen_ = true;
    window_.hide();
    report_.hide();
    QObject::connect(station_.get(), &StationWindow::closed, &window_,
                     [this, mainShown, reportShown] {
                         stationOpen_ = false;
                         if (mainShown)
                             window_.show();
                         if (reportShown)
                             report_.show();
                     });
    return *station_;
}

} // namespace klx
