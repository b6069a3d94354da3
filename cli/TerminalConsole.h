#pragma once
// The Console of the command-line tool: report lines with their time stamp and the final text
// on standard output; the progress bar and the beep on standard error when it is a terminal;
// the tool's own remarks on standard error.

#include "cli/Console.h"
#include "cli/RunOutput.h"

#include <cstdio>

namespace klx::cli {

class TerminalConsole : public Console {
public:
    // With a terminal on standard error the bar shows the progress and its report lines are
    // left out; without one every tenth percent is reported. verbose reports every percent.
    TerminalConsole(RunOutput& out, std::FILE* err, bool errIsTerminal, bool verbose = false);
    ~TerminalConsole() override;

    void Report(const std::string& text) override;
    void Progress(int32_t percent) override;
    void ProgressReport(int32_t percent, const std::string& text) override;
    void Final(const std::string& text) override;
    void Beep() override;
    void Note(const std::string& text) override;

private:
    void ClearBar();
    void DrawBar();

    RunOutput& out_;
    std::FILE* err_;
    bool bar_;
    bool verbose_;
    bool barShown_ = false;
    int32_t percent_ = 0;
    int32_t lastReportedTenth_ = 0;
};

} // namespace klx::cli
