#include "cli/TerminalConsole.h"

#include "app/NotificationTexts.h"
#include "app/ShownText.h"

#include <algorithm>
#include <string>

namespace klx::cli {

namespace {
constexpr int kBarWidth = 40;
// "[", "] ", "100%" and a spare column, besides the bar.
constexpr int kBarFrame = 8;
} // namespace

TerminalConsole::TerminalConsole(RunOutput& out, std::FILE* err, bool errIsTerminal, bool verbose,
                                 TerminalShape terminal)
    : out_(out), err_(err), terminal_(std::move(terminal)), bar_(errIsTerminal), verbose_(verbose) {
}

bool TerminalConsole::BarFits() const {
    return bar_ && terminal_.InPlace(terminal_.Width());
}

TerminalConsole::~TerminalConsole() {
    if (barShown_)
        std::fputc('\n', err_);
}

// The bar lives on one terminal line; it is taken away while other text is written so that
// lines on standard output do not land in the middle of it.
void TerminalConsole::ClearBar() {
    if (!barShown_)
        return;
    // A terminal made narrower since may have wrapped the bar onto more rows.
    const int32_t width = terminal_.Width();
    const size_t rows =
        width < barDrawnWidth_ ? std::max<size_t>(1, (barColumns_ + width - 1) / width) : 1;
    if (rows > 1)
        std::fprintf(err_, "\033[%zuA", rows - 1);
    std::fputs(rows > 1 ? "\r\033[J" : "\r\033[K", err_);
    std::fflush(err_);
    barShown_ = false;
}

void TerminalConsole::DrawBar() {
    if (!bar_)
        return;
    const int32_t width = terminal_.Width();
    if (barShown_ && width != barDrawnWidth_)
        ClearBar();
    if (!terminal_.InPlace(width))
        return;
    const int barWidth = std::min(kBarWidth, width - kBarFrame);
    const int filled = percent_ * barWidth / 100;
    const std::string bar = "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') +
                            "] " + std::to_string(percent_) + "%";
    // Erased after it: a shorter bar (a new run at 0%) leaves nothing of the longer one.
    std::fputs(("\r" + bar + "\033[K").c_str(), err_);
    std::fflush(err_);
    barShown_ = true;
    barColumns_ = bar.size();
    barDrawnWidth_ = width;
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
    if (BarFits())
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
