#include "app/RunPresenter.h"

#include "link/Failure.h"

namespace klx {

StepView PresentStep(const Notification& n, const RunController::Step& step, int32_t repeats,
                     const PresenterOptions& options) {
    StepView view;
    view.shown = step.shown;
    if (!step.shown.known)
        return view;
    view.progressReport = n.code == NotifyCode::Progress;
    const bool window = options.hints == PresenterOptions::Hints::Window;
    // The window has no bound, so its hint comes while it keeps trying: once, not at every
    // repeat that follows.
    if (window && step.next == RunController::Next::RepeatAfterPause &&
        repeats == kNoAnswerHintAfterRepeats)
        view.noAnswerReport = kNoAnswerHint;
    if (step.next != RunController::Next::Finished)
        return view;
    if (!window && step.repeatsExhausted) {
        view.boundNote =
            "no more automatic repeats (--max-restarts " + std::to_string(options.maxRepeats) + ")";
        view.boundFinal = step.exitStatus == ToInt(FailureCode::Communication)
                              ? kNoAnswerHint
                              : kRepeatedProgrammingErrorText;
    }
    if (step.leftInBootloader)
        view.waitingInBootloader = kWaitingInBootloaderText;
    return view;
}

std::string StartReportText(const std::string& port) {
    return "Start at serial port \"" + port + "\"";
}

} // namespace klx
