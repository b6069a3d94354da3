#include "app/RunPresenter.h"

#include "link/Failure.h"

namespace klx {

namespace {

// What is true of the logger once a run has failed, and what helps.
std::optional<std::string> LoggerRemark(const RunController::Step& step) {
    switch (step.logger) {
    case LoggerState::Bootloader:
        // The same images cannot fit on another run, nor start once they have not.
        if (step.exitStatus == ToInt(FailureCode::NoMatch))
            return kNoImageFitsInBootloaderText;
        if (step.exitStatus == ToInt(FailureCode::ClassAfterRestart))
            return kImageDidNotStartText;
        return step.heardInLastRun ? kWaitingInBootloaderText : kLastHeardInBootloaderText;
    case LoggerState::Restarted:
        return kRestartedUnconfirmedText;
    case LoggerState::Formatting:
        return kFormatIncompleteText;
    case LoggerState::Unheard:
    case LoggerState::Application:
        break;
    }
    return std::nullopt;
}

} // namespace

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
        view.noAnswerReport = NoAnswerHint(options.port);
    if (step.next != RunController::Next::Finished)
        return view;
    if (!window && step.repeatsExhausted) {
        view.boundNote =
            "no more automatic repeats (--max-restarts " + std::to_string(options.maxRepeats) + ")";
        view.boundFinal = step.exitStatus == ToInt(FailureCode::Communication)
                              ? NoAnswerHint(options.port)
                              : kRepeatedProgrammingErrorText;
    }
    if (step.confirmed) {
        const RunController::Step::Confirmation& c = *step.confirmed;
        view.confirmedReport = ConfirmedVersionText(c.loggerClass, c.version);
        if (c.version != c.imageVersion)
            view.versionWarning = VersionMismatchText(c.loggerClass, c.version, c.imageVersion);
    }
    if (step.refusedImageBootloader)
        view.refusalReport =
            RefusedGenerationText(*step.refusedImageBootloader, step.refusedForClass);
    if (step.exitStatus != 0)
        view.loggerRemark = LoggerRemark(step);
    return view;
}

std::string StartReportText(const std::string& port) {
    return "Start at serial port \"" + port + "\"";
}

} // namespace klx
