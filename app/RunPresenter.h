#pragma once
// What a front end shows for one step of a run, decided once for the window and the
// command-line tool: the notification's own texts from the text table, and what follows them:
// the remarks about the repeats, the version the logger confirmed after its restart, why a file
// was refused, and where a failed update left the logger. Each front end renders the value its
// own way.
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
    // The run's port, which the no-answer hint names when it is a network port.
    std::string port;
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
    // A report line on why the run was refused (a file for the other bootloader generation).
    std::optional<std::string> refusalReport;
    // A report line after the success text: the version the logger reported after its restart;
    // and a warning when that is not the image's version.
    std::optional<std::string> confirmedReport;
    std::optional<std::string> versionWarning;
    // The run did not succeed: where that left the logger and what helps (the window also shows
    // it in its status line).
    std::optional<std::string> loggerRemark;
};

// repeats: the repeats of the run so far, this step's included.
StepView PresentStep(const Notification& n, const RunController::Step& step, int32_t repeats,
                     const PresenterOptions& options);

// The report line of a run as it starts (and starts again).
std::string StartReportText(const std::string& port);

} // namespace klx
