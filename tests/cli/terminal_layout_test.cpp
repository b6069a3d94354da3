// The live board, the progress bar and the summary table on terminals of several widths: the
// bytes written through a fake terminal whose width the test sets (and changes, as a resize).

#include "app/RunRecord.h"
#include "cli/LiveBoard.h"
#include "cli/SummaryTable.h"
#include "cli/TerminalConsole.h"
#include "cli/TerminalShape.h"
#include "link/Failure.h"
#include "tests/support/WrittenText.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace klx::test {
namespace {

using ::testing::HasSubstr;

// A terminal whose width the test sets; 0 stands for one that does not tell.
struct FakeTerminal {
    int32_t columns = 80;
    bool dumb = false;
    cli::TerminalShape Shape() {
        return cli::TerminalShape{[this] { return columns; }, dumb};
    }
};

std::string Spaces(size_t n) {
    return std::string(n, ' ');
}

// The rows of ports /dev/a and /dev/b as the board makes them, before any cut.
const std::string kRowA = "/dev/a  -" + Spaces(19) + "0%  Start at serial port \"/dev/a\"";
const std::string kRowB = "/dev/b  -" + Spaces(19) + "0%  Start at serial port \"/dev/b\"";
const std::string kRowB40 = "/dev/b  -" + Spaces(18) + "40%  Progress 40%";
// The same cut to 39 columns (a 40-column terminal keeps its last column free).
const std::string kRowA39 = "/dev/a  -" + Spaces(19) + "0%  Star...";
const std::string kRowB39 = "/dev/b  -" + Spaces(19) + "0%  Star...";
const std::string kRowB40At39 = "/dev/b  -" + Spaces(18) + "40%  Prog...";

std::string Fresh(const std::string& row) {
    return "\r\033[K" + row + "\n";
}

struct BoardCase {
    const char* name;
    int32_t columns;
    bool dumb;
    // Done to the board after the rows of /dev/a and /dev/b are added.
    std::function<void(cli::LiveBoard&, FakeTerminal&)> then;
    std::string written;
};

RunRecord Progress40() {
    RunRecord b("/dev/b");
    b.percent = 40;
    b.state = "Progress 40%";
    return b;
}

void ToForty(cli::LiveBoard& board, FakeTerminal&) {
    board.Notified(1, {NotifyCode::Progress, 40}, Progress40());
}

const BoardCase kBoardCases[] = {
    {"Wide", 80, false, ToForty,
     Fresh(kRowA) + "\033[1A\033[1B\r" + Fresh(kRowB) + "\033[2A\033[1B\r" + Fresh(kRowB40)},
    {"UnknownWidthIsTakenAsEighty", 0, false, ToForty,
     Fresh(kRowA) + "\033[1A\033[1B\r" + Fresh(kRowB) + "\033[2A\033[1B\r" + Fresh(kRowB40)},
    {"FortyColumnsCutEveryRow", 40, false, ToForty,
     Fresh(kRowA39) + "\033[1A\033[1B\r" + Fresh(kRowB39) + "\033[2A\033[1B\r" +
         Fresh(kRowB40At39)},
    // Too narrow for a block: a row that changed is a plain line of its own.
    {"TwentyColumnsWritePlainLines", 20, false, ToForty,
     kRowA + "\n" + kRowB + "\n" + kRowB40 + "\n"},
    {"DumbTerminalWritesPlainLines", 80, true,
     [](cli::LiveBoard& board, FakeTerminal& terminal) {
         ToForty(board, terminal);
         board.Note("/dev/a: a remark");
     },
     kRowA + "\n" + kRowB + "\n" + kRowB40 + "\nklx56-cli: /dev/a: a remark\n"},
    // The remark goes above the block: the block is taken away and drawn again below it.
    {"RemarkDuringTheBlock", 40, false,
     [](cli::LiveBoard& board, FakeTerminal&) { board.Note("/dev/a: a remark"); },
     Fresh(kRowA39) + "\033[1A\033[1B\r" + Fresh(kRowB39) +
         "\033[2A\r\033[Jklx56-cli: /dev/a: a remark\n" + Fresh(kRowA39) + Fresh(kRowB39)},
    // Narrowed from 80 to 40 columns, the 61-column rows may now take two rows each: the whole
    // block goes and is drawn again, cut.
    {"ResizeToNarrower", 80, false,
     [](cli::LiveBoard& board, FakeTerminal& terminal) {
         terminal.columns = 40;
         ToForty(board, terminal);
     },
     Fresh(kRowA) + "\033[1A\033[1B\r" + Fresh(kRowB) + "\033[4A\r\033[J" + Fresh(kRowA39) +
         Fresh(kRowB40At39)},
    {"ResizeToWider", 40, false,
     [](cli::LiveBoard& board, FakeTerminal& terminal) {
         terminal.columns = 100;
         ToForty(board, terminal);
     },
     Fresh(kRowA39) + "\033[1A\033[1B\r" + Fresh(kRowB39) + "\033[2A\r\033[J" + Fresh(kRowA) +
         Fresh(kRowB40)},
    // Made too narrow, the block stays as it was and what changes follows as plain lines.
    {"ResizeToTooNarrow", 80, false,
     [](cli::LiveBoard& board, FakeTerminal& terminal) {
         terminal.columns = 30;
         ToForty(board, terminal);
     },
     Fresh(kRowA) + "\033[1A\033[1B\r" + Fresh(kRowB) + kRowA + "\n" + kRowB40 + "\n"},
};

class BoardLayout : public ::testing::TestWithParam<BoardCase> {};

TEST_P(BoardLayout, WritesTheseBytes) {
    const BoardCase& c = GetParam();
    FakeTerminal terminal{c.columns, c.dumb};
    std::FILE* err = std::tmpfile();
    {
        cli::LiveBoard board(err, terminal.Shape());
        board.AddRow(0, "/dev/a");
        board.AddRow(1, "/dev/b");
        c.then(board, terminal);
    }
    EXPECT_EQ(TakeWritten(err), c.written);
}

INSTANTIATE_TEST_SUITE_P(Terminal, BoardLayout, ::testing::ValuesIn(kBoardCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A long state text with letters of two bytes around the cut: the row ends with "..." at 79
// columns and no character is split.
TEST(BoardLayoutText, ALongTextIsCutBetweenCharacters) {
    RunRecord a("/dev/a");
    a.state = "Kommunikationsfehler: Ger\xC3\xA4t antwortet \xE2\x80\x94 "
              "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC";
    FakeTerminal terminal{80, false};
    std::FILE* err = std::tmpfile();
    {
        cli::LiveBoard board(err, terminal.Shape());
        board.AddRow(0, "/dev/a");
        board.Notified(0, {NotifyCode::Progress, 0}, a);
    }
    const std::string text = TakeWritten(err);
    const size_t last = text.rfind("\r\033[K");
    ASSERT_NE(last, std::string::npos);
    const std::string row = text.substr(last + 4, text.size() - last - 5);
    EXPECT_EQ(DisplayWidth(row), 79u);
    EXPECT_EQ(row, "/dev/a  -" + Spaces(19) +
                       "0%  Kommunikationsfehler: Ger\xC3\xA4t antwortet \xE2\x80\x94 "
                       "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC...");
}

TEST(DisplayWidth, CountsColumnsAndCutsBetweenCharacters) {
    const struct {
        std::string text;
        size_t columns;   // the cut
        size_t width;     // of the whole text
        std::string kept; // by the cut
    } cases[] = {
        {"abc", 2, 3, "ab"},
        {"\xC3\xA4\xC3\xB6\xC3\xBC", 2, 3, "\xC3\xA4\xC3\xB6"}, // two bytes, one column
        {"\xE6\x97\xA5\xE6\x9C\xAC", 3, 4, "\xE6\x97\xA5"},     // wide: two columns
        {"e\xCC\x81x", 1, 2, "e\xCC\x81"},                      // a combining accent
        {"\xF0\x9F\x98\x80!", 2, 3, "\xF0\x9F\x98\x80"},        // an emoji
        {"a\xFF"
         "b",
         2, 3, "a\xFF"},              // a stray byte: one column
        {"a\xE6\x97", 2, 3, "a\xE6"}, // a cut-off sequence
        {"", 5, 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
        EXPECT_EQ(cli::CutToWidth(c.text, c.columns), c.kept) << c.text;
    }
}

// The single port's bar: as wide as the terminal allows, gone on a narrow or dumb one (where
// the progress is reported in lines instead), and taken away whole after a resize.
TEST(BarLayout, FitsTheTerminalAndGivesWayWhenTooNarrow) {
    const struct {
        const char* name;
        int32_t columns;
        bool dumb;
        std::string err;
        bool progressLine;
    } cases[] = {
        {"Wide", 80, false, "\r[" + std::string(20, '#') + std::string(20, '.') + "] 50%\033[K\n",
         false},
        {"Forty", 40, false, "\r[" + std::string(16, '#') + std::string(16, '.') + "] 50%\033[K\n",
         false},
        {"Twenty", 20, false, "", true},
        {"Dumb", 80, true, "", true},
    };
    for (const auto& c : cases) {
        FakeTerminal terminal{c.columns, c.dumb};
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        {
            cli::RunOutput lines(out);
            cli::TerminalConsole console(lines, err, true, false, terminal.Shape());
            console.Progress(50);
            console.ProgressReport(50, "Progress 50%");
        }
        EXPECT_EQ(TakeWritten(err), c.err) << c.name;
        const std::string o = TakeWritten(out);
        EXPECT_EQ(o.find("-> Progress 50%\n") != std::string::npos, c.progressLine)
            << c.name << ": " << o;
    }
}

TEST(BarLayout, AResizeTakesTheWrappedBarAwayBeforeItIsDrawnAgain) {
    FakeTerminal terminal{80, false};
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    {
        cli::RunOutput lines(out);
        cli::TerminalConsole console(lines, err, true, false, terminal.Shape());
        console.Progress(50);
        terminal.columns = 40; // the 47-column bar now takes two rows
        console.Progress(60);
        console.Note("x");
        terminal.columns = 20; // the 39-column bar now takes two rows, and no bar fits
        console.Progress(70);
        console.ProgressReport(70, "Progress 70%");
    }
    const std::string bar50 = "\r[" + std::string(20, '#') + std::string(20, '.') + "] 50%\033[K";
    const std::string bar60 = "\r[" + std::string(19, '#') + std::string(13, '.') + "] 60%\033[K";
    EXPECT_EQ(TakeWritten(err), bar50 + "\033[1A\r\033[J" + bar60 + "\r\033[Kklx56-cli: x\n" +
                                    bar60 + "\033[1A\r\033[J");
    EXPECT_THAT(TakeWritten(out), HasSubstr("-> Progress 70%\n"));
}

RunRecord Finished(const std::string& port, int32_t status, const std::string& text) {
    RunRecord r(port);
    r.exitStatus = status;
    r.text = text;
    return r;
}

RunRecord Identified(RunRecord r) {
    r.platform = 12;
    r.print = 3;
    r.bootloaderClass = 0xC802;
    r.bootloaderVersion = 0x0300;
    return r;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Every line of the summary fits 80 columns; what does not fit in the table follows it whole.
TEST(SummaryLayout, FitsEightyColumns) {
    const struct {
        const char* name;
        std::vector<RunRecord> records;
        std::vector<std::string> below; // the lines after the table's blank line; none: beside
    } cases[] = {
        {"ShortTextsBesideTheTable", {Finished("/dev/a", 0, "done")}, {}},
        {"LongTextsBelowTheTable",
         {Finished("/dev/ttyUSB0", 0, "Update KLX56 V2.00 succesfully completed."),
          Finished("/dev/ttyUSB1", 11, "Communication error!")},
         {"/dev/ttyUSB0: Update KLX56 V2.00 succesfully completed.",
          "/dev/ttyUSB1: Communication error!"}},
        {"LongPortNamesLeaveTheBoardColumnsOut",
         {Identified(Finished("tcp://logger-hall-b-north-building-17.example:4001", 0, "done"))},
         {"tcp://logger-hall-b-north-building-17.example:4001: done",
          "    platform 12 [F5328 A], print 3 [B3], bootloader BL3 V3.0, repeats 0"}},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines = Lines(cli::SummaryTable(c.records));
        for (const std::string& line : lines)
            EXPECT_LE(DisplayWidth(line), cli::kSummaryColumns) << c.name << ": " << line;
        ASSERT_GE(lines.size(), c.records.size() + 1) << c.name;
        if (c.below.empty()) {
            EXPECT_EQ(lines.size(), c.records.size() + 1) << c.name;
            EXPECT_THAT(lines[0], HasSubstr("outcome")) << c.name;
            continue;
        }
        EXPECT_THAT(lines[0], ::testing::Not(HasSubstr("outcome"))) << c.name;
        const size_t blank = c.records.size() + 1;
        ASSERT_GT(lines.size(), blank) << c.name;
        EXPECT_EQ(lines[blank], "") << c.name;
        EXPECT_EQ(
            std::vector<std::string>(lines.begin() + static_cast<long>(blank) + 1, lines.end()),
            c.below)
            << c.name;
    }
}

} // namespace
} // namespace klx::test
