#include "cli/TerminalConsole.h"

#include "ui/common/NotificationTexts.h"

#include <string>

namespace klx::cli {

namespace {
constexpr int BAR_WIDTH = 40;
}

TerminalConsole::TerminalConsole(std::FILE* out, std::FILE* err, bool errIsTerminal)
    : out_(out), err_(err), bar_(errIsTerminal) {}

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
    const int filled = percent_ * BAR_WIDTH / 100;
    std::string bar = "\r[" + std::string(filled, '#') + std::string(BAR_WIDTH - filled, '.') +
                      "] " + std::to_string(percent_) + "%";
    std::fputs(bar.c_str(), err_);
    std::fflush(err_);
    barShown_ = true;
}

void TerminalConsole::Report(const std::string& text) {
    ClearBar();
    std::fprintf(out_, "%s\n", FormatReportLineNow(text).c_str());
    std::fflush(out_);
    DrawBar();
}

void TerminalConsole::Progress(int32_t percent) {
    percent_ = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    DrawBar();
}

void TerminalConsole::Final(const std::string& text) {
    if (barShown_) {
        // The last state of the bar stays visible above the final text.
        std::fputc('\n', err_);
        std::fflush(err_);
        barShown_ = false;
    }
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
}

void TerminalConsole::Beep() {
    if (!bar_)
        return;
    std::fputc('\a', err_);
    std::fflush(err_);
}

void TerminalConsole::Note(const std::string& text) {
    ClearBar();
    std::fprintf(err_, "klx56-cli: %s\n", text.c_str());
    std::fflush(err_);
    DrawBar();
}

} // namespace klx::cli
