// klx56-cli while its reader goes away, its disk is full or a signal comes during programming:
// the update goes on to its end (or ends with a clean Cancel), and what the simulated loggers
// hold afterwards, the exit status and the remark on standard error agree.

#include "tests/cli/EndToEnd.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace klx::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kPreset = 1;
// A line speed at which an update takes long enough for a signal to come during programming.
constexpr int kPaced = 115200;

// Whether sig, sent to the process, waits still to be taken by it.
bool Pending(pid_t pid, int sig) {
    for (const std::string& line : ReadLines("/proc/" + std::to_string(pid) + "/status"))
        if (line.rfind("ShdPnd:", 0) == 0)
            return (std::strtoull(line.c_str() + 7, nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
        ++n;
    return n;
}

enum class Output { File, FullDisk, ClosedPipe };

TEST_F(EndToEnd, AnUpdateOutlivesItsReaderAndAHangUpAndEndsCleanlyOnCancel) {
    struct Case {
        const char* what;
        int loggers; // one with report lines, more with --json
        Output output;
        int baud;                 // line speed of the simulated loggers; 0: as fast as can be
        std::vector<int> signals; // once programming is under way, each once the last was taken
        int exit;
        bool whole;      // every logger holds its whole image (else part of it)
        const char* out; // standard output holds this (a file only)
        const char* err; // standard error holds this once ("": no remark of lost output)
    };
    const Case cases[] = {
        {"reader gone",
         1,
         Output::ClosedPipe,
         0,
         {},
         0,
         true,
         "",
         "klx56-cli: output lost: standard output could not be written (Broken pipe); "
         "the run went on to its end\n"},
        {"reader gone, two ports, JSON",
         2,
         Output::ClosedPipe,
         0,
         {},
         0,
         true,
         "",
         "(Broken pipe)"},
        {"disk full", 1, Output::FullDisk, 0, {}, 0, true, "", "(No space left on device)"},
        {"hang-up", 1, Output::File, kPaced, {SIGHUP}, 0, true, "succesfully completed.\n", ""},
        {"hang-up, two ports, JSON", 2, Output::File, kPaced, {SIGHUP}, 0, true, "\"code\":0,", ""},
        {"termination request",
         1,
         Output::File,
         0,
         {SIGTERM},
         20,
         false,
         "-> Process cancelled!\n",
         ""},
        // Paced, so that the run is still going when the second Ctrl+C comes.
        {"Ctrl+C twice",
         1,
         Output::File,
         9600,
         {SIGINT, SIGINT},
         20,
         false,
         "",
         "klx56-cli: ended at once by a second Ctrl+C; the logger may be left waiting in its "
         "bootloader or half-programmed: another update finishes it\n"},
    };

    struct Running {
        std::unique_ptr<ChildProcess> sim, cli;
        std::vector<std::string> ptys;
        std::string prefix;
        std::string seen; // standard output so far
        bool acted = false;
    };
    std::vector<Running> running(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Running& r = running[i];
        r.prefix = Path("sig" + std::to_string(i));
        std::vector<std::string> simArgs = {"--count", std::to_string(c.loggers), "--preset",
                                            std::to_string(kPreset)};
        if (c.baud > 0)
            simArgs.insert(simArgs.end(), {"--baud", std::to_string(c.baud)});
        for (int k = 1; k <= c.loggers; ++k)
            simArgs.insert(simArgs.end(), {"--logger", std::to_string(k), "--records-out",
                                           r.prefix + ".records" + std::to_string(k)});
        r.sim = std::make_unique<ChildProcess>(KLX_SIM_PATH, simArgs, std::vector<std::string>{},
                                               "", r.prefix + ".sim.err", true);
        for (int k = 0; k < c.loggers; ++k) {
            r.ptys.push_back(r.sim->FirstLine());
            ASSERT_FALSE(r.ptys.back().empty()) << ReadFileText(r.prefix + ".sim.err");
        }
        std::vector<std::string> args = {"update", "--yes"};
        args.push_back(c.loggers > 1 ? "--json" : "--verbose");
        for (const std::string& pty : r.ptys)
            args.insert(args.end(), {"--port", pty});
        const std::string out = c.output == Output::File       ? r.prefix + ".out"
                                : c.output == Output::FullDisk ? "/dev/full"
                                                               : "";
        r.cli = std::make_unique<ChildProcess>(
            KLX_CLI_PATH, args, std::vector<std::string>{"XDG_CONFIG_HOME=" + Path("normal")}, out,
            r.prefix + ".err", c.output == Output::ClosedPipe);
    }

    // Each case acts as soon as programming is under way on every port of it (its first percent
    // reported), all cases looked at in turn.
    auto underWay = [](const Case& c, const Running& r) {
        if (c.loggers == 1)
            return r.seen.find("-> Progress 1%\n") != std::string::npos;
        for (const std::string& pty : r.ptys)
            if (r.seen.find("\"port\":\"" + pty + "\",\"percent\":1}") == std::string::npos)
                return false;
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (bool waiting = true; waiting && std::chrono::steady_clock::now() < deadline;) {
        waiting = false;
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            Running& r = running[i];
            if (c.output == Output::FullDisk || r.acted)
                continue;
            if (c.output == Output::ClosedPipe)
                r.seen += r.cli->FirstLine(100) + "\n";
            else
                r.seen = ReadFileText(r.prefix + ".out");
            if (!underWay(c, r)) {
                waiting = true;
                continue;
            }
            r.acted = true;
            if (c.output == Output::ClosedPipe)
                r.cli->CloseOutputPipe();
            for (const int sig : c.signals) {
                r.cli->Signal(sig);
                while (Pending(r.cli->Pid(), sig) && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Running& r = running[i];
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.output == Output::FullDisk || r.acted) << "programming never got under way";
        const int exit = r.cli->Wait(120000);
        r.sim->Signal(SIGTERM);
        EXPECT_NE(r.sim->Wait(5000), -1) << "klx56-sim did not end";
        const std::string out = ReadFileText(r.prefix + ".out");
        const std::string err = ReadFileText(r.prefix + ".err");
        EXPECT_EQ(exit, c.exit) << err;
        for (int k = 1; k <= c.loggers; ++k) {
            const std::vector<std::string> records =
                ReadLines(r.prefix + ".records" + std::to_string(k));
            if (c.whole) {
                EXPECT_EQ(records, ImageRecords(kPreset)) << "logger " << k;
            } else {
                EXPECT_GT(records.size(), 0u) << "logger " << k;
                EXPECT_LT(records.size(), ImageRecords(kPreset).size()) << "logger " << k;
            }
        }
        if (c.output == Output::File) {
            EXPECT_THAT(out, HasSubstr(c.out));
            EXPECT_THAT(err, Not(HasSubstr("output lost"))) << err;
        }
        if (*c.err != '\0') {
            EXPECT_EQ(Occurrences(err, c.err), 1) << err;
        }
    }
}

} // namespace
} // namespace klx::test
