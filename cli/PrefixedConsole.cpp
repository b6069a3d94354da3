/*
 * Writes one port's lines among several: reports and final texts go to standard output with the
 * port's terminal-safe name in front, and remarks go to standard error and are flushed at once.
 * ProgressReport thins progress to one report per new tenth unless verbose, and a Progress of zero
 * or less starts the count again.
 */
#include "cli/PrefixedConsole.h"

#include "app/NotificationTexts.h"
#include "app/ShownText.h"

#include <algorithm>

namespace klx::cli {

PrefixedConsole::PrefixedConsole(RunOutput& out, std::FILE* err, std::string port, bool verbose)
    : out_(out), err_(err), port_(TerminalText(port)), verbose_(verbose) {}

void PrefixedConsole::Report(const std::string& text) {
    out_.Write(port_ + ": " + FormatReportLineNow(TerminalText(text)) + "\n");
}

void PrefixedConsole::Progress(int32_t percent) {
    // A new run starts its count of tenths again.
    if (percent <= 0)
        lastReportedTenth_ = 0;
}

void PrefixedConsole::ProgressReport(int32_t percent, const std::string& text) {
    // Example: 57 percent is tenth 5, reported only if no report of tenth 5 or higher came before.
    const int32_t tenth = percent / 10;
    if (verbose_ || tenth > lastReportedTenth_) {
        lastReportedTenth_ = std::max(tenth, lastReportedTenth_);
        Report(text);
    }
}

void PrefixedConsole::Final(const std::string& text) {
    out_.Write(port_ + ": " + TerminalText(text) + "\n");
}

void PrefixedConsole::Note(const std::string& text) {
    std::fprintf(err_, "klx56-cli: %s: %s\n", port_.c_str(), TerminalText(text).c_str());
    std::fflush(err_);
}

void RemarksConsole::Note(const std::string& text) {
    std::fprintf(err_, "klx56-cli: %s: %s\n", TerminalText(port_).c_str(),
                 TerminalText(text).c_str());
    std::fflush(err_);
}

} // namespace klx::cli
