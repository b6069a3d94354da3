#pragma once
// What a front end shows for one step of a run, decided once for the window and the
// command-line tool: the notification's own texts from the text table, and the remarks about the
// repeats and the bootloader that follow them. Each front end renders the value its own way.
// The two front ends differ on purpose in where they give the no-answer hint (the window after
// the third repeat, without a bound; the command line once its bound is reached), so that is an
// option.

#include "app/NotificationTexts.h"
#include "app/RunController.h"
#include "link/Notifications.h"

#include <cstdint>
#include <optional>
#include <string>

namespace klx {

struct PresenterOptions {
    enum class Hints {
        // The window: the no-answer hint once, as the third repeat after silence is due.
        Window,
        // The command line: at the bound, a remark naming it and a last word of what to do.
        CommandLine,
    };
    Hints hints = Hints::Window;
    // The bound the remark names (--max-restarts N).
    int32_t maxRepeats = -1;
};

struct StepView {
    // The notification's own texts: progress, idle, beep, report, status, title, message.
    NotificationOutcome shown;
    // The report is that of a progress notification (a console may leave some of them out).
    bool progressReport = false;
    // Said after the notification's own texts.
    // Window: a report line once the logger has not answered through several repeats.
    std::optional<std::string> noAnswerReport;
    // Command line: the repeats are used up; a remark naming the bound, then a last word.
    std::optional<std::string> boundNote;
    std::optional<std::string> boundFinal;
    // A report line after the notification's own when the image is chosen: its fingerprint and
    // signature (ImageReportText).
    std::optional<std::string> imageReport;
    // The run ended with the logger waiting in its bootloader.
    std::optional<std::string> waitingInBootloader;
};

// repeats: the repeats of the run so far, this step's included.
StepView PresentStep(const Notification& n, const RunController::Step& step, int32_t repeats,
                     const PresenterOptions& options);

// The report line of a run as it starts (and starts again).
std::string StartReportText(const std::string& port);

} // namespace klx
