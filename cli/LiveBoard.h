#pragma once
// Several runs on a terminal: one line per port (port, image chosen, percent, state), redrawn in
// place on standard error, with the tool's remarks written above the block. Each line is cut to
// the terminal's width, so that it takes one row; on a dumb or narrow terminal (fewer than
// kNarrowestInPlaceColumns) a line that changed is written as a plain line instead.

#include "app/Lane.h"
#include "cli/Console.h"
#include "cli/TerminalShape.h"

#include <cstdio>
#include <string>
#include <vector>

namespace klx::cli {

class LiveBoard : public LaneObserver {
public:
    explicit LiveBoard(std::FILE* err, TerminalShape terminal = {})
        : err_(err), terminal_(std::move(terminal)) {}
    ~LiveBoard() override;

    // A line for the lane with this number (lanes are numbered as they are added).
    void AddRow(size_t lane, const std::string& port);
    void Notified(size_t lane, const Notification& n, const RunRecord& record) override;
    void Finished(size_t lane, const RunRecord& record) override;
    // A remark above the block.
    void Note(const std::string& text);
    void Beep();

    // The line of a record as the block shows it, before it is cut to the terminal's width.
    static std::string RowText(const RunRecord& record, size_t portWidth);

private:
    void Update(size_t lane, const RunRecord& record);
    void Redraw();
    void WritePlainLines(const std::vector<std::string>& lines);
    // Moves the cursor to the block's first row and erases the block.
    void TakeBlockAway(int32_t width);

    std::FILE* err_;
    TerminalShape terminal_;
    std::vector<size_t> lanes_;
    std::vector<RunRecord> rows_;
    std::vector<std::string> drawn_;
    size_t linesDrawn_ = 0;
    int32_t drawnWidth_ = 0;              // the terminal's width when the block was drawn
    std::vector<std::string> plainLines_; // the lines last written plain
};

// A Console that hands a lane's remarks and beeps to the board.
class BoardConsole : public Console {
public:
    BoardConsole(LiveBoard& board, std::string port) : board_(board), port_(std::move(port)) {}
    void Report(const std::string&) override {}
    void Progress(int32_t) override {}
    void Final(const std::string&) override {}
    void Beep() override { board_.Beep(); }
    void Note(const std::string& text) override { board_.Note(port_ + ": " + text); }

private:
    LiveBoard& board_;
    std::string port_;
};

} // namespace klx::cli
