#pragma once
// Several runs on a terminal: one line per port (port, image chosen, percent, state), redrawn in
// place on standard error, with the tool's remarks written above the block.

#include "app/Lane.h"
#include "cli/Console.h"

#include <cstdio>
#include <string>
#include <vector>

namespace klx::cli {

class LiveBoard : public LaneObserver {
public:
    explicit LiveBoard(std::FILE* err) : err_(err) {}
    ~LiveBoard() override;

    // A line for the lane with this number (lanes are numbered as they are added).
    void AddRow(size_t lane, const std::string& port);
    void Notified(size_t lane, const Notification& n, const RunRecord& record) override;
    void Finished(size_t lane, const RunRecord& record) override;
    // A remark above the block.
    void Note(const std::string& text);
    void Beep();

    // The line of a record as the block shows it.
    static std::string RowText(const RunRecord& record, size_t portWidth);

private:
    void Update(size_t lane, const RunRecord& record);
    void Redraw();

    std::FILE* err_;
    std::vector<size_t> lanes_;
    std::vector<RunRecord> rows_;
    std::vector<std::string> drawn_;
    size_t linesDrawn_ = 0;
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
