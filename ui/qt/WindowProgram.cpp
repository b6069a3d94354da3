#include "ui/qt/WindowProgram.h"

namespace klx {

WindowProgram::WindowProgram(MainWindowSetup setup)
    : window_(std::move(setup)), overview_(&window_),
      report_(&window_, window_.Options().userLevel) {
    window_.AttachWindows(&overview_, &report_);
    // A log-out ends the program as Close does, without the question.
    QObject::connect(&termination_, &TerminationSignal::requested, &window_,
                     &MainWindow::Terminate);
}

} // namespace klx
