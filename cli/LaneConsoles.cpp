/*
 * Routes each lane's display to the Console attached for that lane, and passes record events on to
 * an optional next observer. Starting, Show and GaveUp write to the lane's Console and do nothing
 * for a lane without one. Notified and Finished touch no Console and only forward. ShowStep fixes
 * the order in which the parts of one notification appear.
 */
#include "cli/LaneConsoles.h"

namespace klx::cli {

void ShowStart(Console& console, const std::string& port) {
    console.Report(StartReportText(port));
    console.Progress(0);
}

void ShowStep(Console& console, const Notification& n, const StepView& view) {
    const NotificationOutcome& out = view.shown;
    // A notification the presenter did not recognise shows nothing at all, not even the view's
    // extra report lines.
    if (!out.known)
        return;
    if (out.progress)
        console.Progress(*out.progress);
    if (out.beep)
        console.Beep();
    if (out.report) {
        // Progress report lines go through ProgressReport so that a console may thin them out; the
        // default Console reports every one.
        if (view.progressReport)
            console.ProgressReport(n.value, *out.report);
        else
            console.Report(*out.report);
    }
    if (view.imageReport)
        console.Report(*view.imageReport);
    // Report lines that belong to the final's report line, before the final text, which stays
    // the last line of the output.
    if (view.refusalReport)
        console.Report(*view.refusalReport);
    if (view.confirmedReport)
        console.Report(*view.confirmedReport);
    if (out.message)
        console.Final(*out.message);
    // The notes from here on are the tool's own remarks, which Console sends to standard error,
    // apart from the report lines.
    if (view.versionWarning)
        console.Note(*view.versionWarning);
    if (view.boundNote)
        console.Note(*view.boundNote);
    if (view.boundFinal)
        console.Final(*view.boundFinal);
    if (view.loggerRemark)
        console.Note(*view.loggerRemark);
}

// Null for a lane that was never attached or has been detached; callers then skip the display.
Console* LaneConsoles::ConsoleOf(size_t lane) const {
    const auto it = consoles_.find(lane);
    return it == consoles_.end() ? nullptr : it->second;
}

void LaneConsoles::Starting(size_t lane, const std::string& port) {
    if (Console* console = ConsoleOf(lane))
        ShowStart(*console, port);
}

void LaneConsoles::Show(size_t lane, const Notification& n, const StepView& view) {
    if (Console* console = ConsoleOf(lane))
        ShowStep(*console, n, view);
}

void LaneConsoles::Notified(size_t lane, const Notification& n, const RunRecord& record) {
    if (next_)
        next_->Notified(lane, n, record);
}

void LaneConsoles::GaveUp(size_t lane) {
    if (Console* console = ConsoleOf(lane))
        console->Note("the run stopped reporting; giving up");
}

void LaneConsoles::Finished(size_t lane, const RunRecord& record) {
    if (next_)
        next_->Finished(lane, record);
}

} // namespace klx::cli
