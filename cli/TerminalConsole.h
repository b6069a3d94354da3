#pragma once
// The Console of the command-line tool: report lines with their time stamp and the final text
// on standard output; the progress bar and the beep on standard error when it is a terminal;
// the tool's own remarks on standard error. The bar is made to fit the terminal's width; on a
// dumb or narrow terminal (fewer than kNarrowestInPlaceColumns) the progress is reported in
// lines, as without a terminal.

#include "cli/Console.h"
#include "cli/RunOutput.h"
#include "cli/TerminalShape.h"

#include <cstdio>

namespace klx::cli {

class TerminalConsole : public Console {
public:
    // With a terminal on standard error the bar shows the progress and its report lines are
    // left out; without one every tenth percent is reported. verbose reports every percent.
    TerminalConsole(RunOutput& out, std::FILE* err, bool errIsTerminal, bool verbose = false,
                    TerminalShape terminal = {});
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
    // Whether the bar can show now (a terminal that can take it at its width now).
    bool BarFits() const;

    RunOutput& out_;
    std::FILE* err_;
    TerminalShape terminal_;
    bool bar_;
    bool verbose_;
    bool barShown_ = false;
    size_t barColumns_ = 0;     // the width of the bar drawn
    int32_t barDrawnWidth_ = 0; // the terminal's width when it was drawn
    int32_t percent_ = 0;
    int32_t lastReportedTenth_ = 0;
};

} // namespace klx::cli
