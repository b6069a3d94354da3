#include "cli/TerminalConsole.h"

#include "app/NotificationTexts.h"
#include "app/ShownText.h"

#include <string>

namespace klx::cli {

namespace {
constexpr int kBarWidth = 40;
}

TerminalConsole::TerminalConsole(RunOutput& out, std::FILE* err, bool errIsTerminal, bool verbose)
    : out_(out), err_(err), bar_(errIsTerminal), verbose_(verbose) {}

TerminalConsole::~TerminalConsole() {
    if (barShown_)
        std::fputc('\n', err_);
}

// The bar lives on one terminal line; it is taken away while other text is written so that
// lines on standard output do not land in the middle of it.
void TerminalConsole::ClearBar() {
    if (!barShown_)
        return;
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
    barShown_ = false;
}

void TerminalConsole::DrawBar() {
    if (!bar_)
        return;
    const int filled = percent_ * kBarWidth / 100;
    std::string bar = "\r[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') +
                      "] " + std::to_string(percent_) + "%";
    std::fputs(bar.c_str(), err_);
    std::fflush(err_);
    barShown_ = true;
}

void TerminalConsole::Report(const std::string& text) {
    ClearBar();
    out_.Write(FormatReportLineNow(TerminalText(text)) + "\n");
    DrawBar();
}

void TerminalConsole::Progress(int32_t percent) {
    percent_ = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    // A new run starts its count of tenths again.
    if (percent_ == 0)
        lastReportedTenth_ = 0;
    DrawBar();
}

void TerminalConsole::ProgressReport(int32_t percent, const std::string& text) {
    if (verbose_) {
        Report(text);
        return;
    }
    if (bar_)
        return;
    const int32_t tenth = percent / 10;
    if (tenth > lastReportedTenth_) {
        lastReportedTenth_ = tenth;
        Report(text);
    }
}

void TerminalConsole::Final(const std::string& text) {
    if (barShown_) {
        // The last state of the bar stays visible above the final text.
        std::fputc('\n', err_);
        std::fflush(err_);
        barShown_ = false;
    }
    out_.Write(TerminalText(text) + "\n");
}

void TerminalConsole::Beep() {
    if (!bar_)
        return;
    std::fputc('\a', err_);
    std::fflush(err_);
}

void TerminalConsole::Note(const std::string& text) {
    ClearBar();
    std::fprintf(err_, "klx56-cli: %s\n", TerminalText(text).c_str());
    std::fflush(err_);
    DrawBar();
}

} // namespace klx::cli
