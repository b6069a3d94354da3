// klx56-cli update on several ports at once against one klx56-sim serving several loggers:
// every healthy logger gets its image byte for byte while a faulty one fails on its own, and
// the report lines, the summary table, the JSON results and the exit status say which.

#include "tests/cli/EndToEnd.h"

#include "app/NotificationTexts.h"
#include "firmware/Catalogue.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <map>
#include <regex>
#include <thread>

namespace klx::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The built-in catalogue is used only to learn the last line of the preset, for the expected
// record count.
const Catalogue kBuiltIn;
// Every simulator serves this many loggers, and every multi-port run updates all of them.
constexpr int kLoggers = 4;
constexpr int kPreset = 5;

// The lines of text that begin with prefix.
std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix) {
    // The text is split on newlines and only the lines that begin with prefix are kept, in order.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    return lines;
}

// One klx56-sim --count N and one klx56-cli over all of its loggers.
struct MultiRun {
    // These options come right after --count and before the options of each logger.
    std::vector<std::string> simArgs;                   // before the per-logger options
    // Only the loggers named here get extra options; the others run as the preset makes them.
    std::map<int, std::vector<std::string>> loggerArgs; // logger number (1-based) -> its options
    std::vector<std::string> cliArgs;                   // the ports follow them
    std::vector<std::string> extraPorts;                // given after the simulated ones

    // Stays -1 until the run ends; Wait also gives -1 when the time runs out.
    int exit = -1;
    std::string out, err;
    std::vector<std::string> ptys;
    // Whatever each logger was programmed with, in logger order, so logger k is at index k-1.
    std::vector<std::vector<std::string>> records;

    // The JSON result line of a port.
    std::string ResultOf(const std::string& port) const {
        // Matches the port as it appears in the JSON field; the first result line for that port
        // wins, and an empty string means there was none.
        for (const auto& line : LinesStarting(out, "{\"event\":\"result\""))
            if (line.find("\"port\":\"" + port + "\"") != std::string::npos)
                return line;
        return {};
    }
};

class MultiPort : public EndToEnd {
protected:
    // Every simulator is started first and its terminal names collected, then every CLI, so all
    // runs go on at the same time; only then is each run awaited in turn.
    void RunSideBySide(std::vector<MultiRun*> runs) {
        std::vector<std::unique_ptr<ChildProcess>> sims, clis;
        std::vector<std::string> prefixes;
        for (MultiRun* run : runs) {
            // A fresh prefix for each run keeps the files of runs going side by side apart.
            const std::string prefix = Path("m" + std::to_string(counter_++));
            prefixes.push_back(prefix);
            std::vector<std::string> args = run->simArgs;
            // The logger count goes at the very front, ahead of the run's own simulator options.
            args.insert(args.begin(), {"--count", std::to_string(kLoggers)});
            for (int k = 1; k <= kLoggers; ++k) {
                // Each logger writes the records it took in to a file of its own, which is
                // compared with the image afterwards.
                args.insert(args.end(), {"--logger", std::to_string(k), "--records-out",
                                         prefix + ".records" + std::to_string(k)});
                const auto own = run->loggerArgs.find(k);
                if (own != run->loggerArgs.end())
                    args.insert(args.end(), own->second.begin(), own->second.end());
            }
            sims.push_back(std::make_unique<ChildProcess>(
                KLX_SIM_PATH, args, std::vector<std::string>{}, "", prefix + ".sim.err", true));
            for (int k = 0; k < kLoggers; ++k) {
                // Each FirstLine call reads the next terminal name the simulator prints, one for
                // each logger; an empty name means the simulator printed none, and its error
                // output explains why.
                run->ptys.push_back(sims.back()->FirstLine());
                ASSERT_FALSE(run->ptys.back().empty()) << ReadFileText(prefix + ".sim.err");
            }
        }
        for (size_t i = 0; i < runs.size(); ++i) {
            std::vector<std::string> args = runs[i]->cliArgs;
            for (const auto& pty : runs[i]->ptys)
                args.insert(args.end(), {"--port", pty});
            for (const auto& port : runs[i]->extraPorts)
                args.insert(args.end(), {"--port", port});
            // Every CLI gets a settings home inside the test folder, so the user's own settings
            // cannot change the outcome.
            clis.push_back(std::make_unique<ChildProcess>(
                KLX_CLI_PATH, args, std::vector<std::string>{"XDG_CONFIG_HOME=" + Path("normal")},
                prefixes[i] + ".out", prefixes[i] + ".err"));
        }
        for (size_t i = 0; i < runs.size(); ++i) {
            MultiRun& run = *runs[i];
            // A CLI is given 60 seconds. Its simulator is stopped only after it ends, and the
            // record files are read after the simulator has ended, so they are complete.
            run.exit = clis[i]->Wait(60000);
            EXPECT_NE(run.exit, -1) << "klx56-cli did not end in time";
            sims[i]->Signal(SIGTERM);
            EXPECT_NE(sims[i]->Wait(5000), -1) << "klx56-sim did not end";
            run.out = ReadFileText(prefixes[i] + ".out");
            run.err = ReadFileText(prefixes[i] + ".err");
            for (int k = 1; k <= kLoggers; ++k)
                run.records.push_back(ReadLines(prefixes[i] + ".records" + std::to_string(k)));
        }
    }
};

TEST_F(MultiPort, ThreeLoggersAreProgrammedWhileTheFaultyOneFailsOnItsOwn) {
    struct Case {
        const char* what;
        int faulty; // 1-based
        std::vector<std::string> fault;
        int status;
        const char* finalText;
        bool wholeImage; // the faulty logger was programmed all the same
    };
    // Status and final text of each fault: a mute logger gives 30 with the no-answer hint; a
    // logger that always echoes wrongly gives 44; a different class after restart gives 45 after
    // the whole image has already been written, so that logger's records still match.
    const Case cases[] = {
        {"mute", 2, {"--no-reply", "identity:1000000"}, 30, kNoAnswerHint, false},
        {"wrong echo always",
         3,
         {"--wrong-echo-always", "4"},
         44,
         kRepeatedProgrammingErrorText,
         false},
        {"other class after restart",
         4,
         {"--class-after-restart", "26113"},
         45,
         "Update was not successfull!",
         true},
    };
    // Each case once with report lines and once with JSON, all side by side.
    std::vector<MultiRun> human(std::size(cases)), json(std::size(cases));
    std::vector<MultiRun*> all;
    for (size_t i = 0; i < std::size(cases); ++i) {
        for (MultiRun* run : {&human[i], &json[i]}) {
            run->simArgs = {"--preset", std::to_string(kPreset)};
            run->loggerArgs[cases[i].faulty] = cases[i].fault;
            // With no restarts allowed, the faulty logger fails once and for all, which is why its
            // JSON result must show repeats 0.
            run->cliArgs = {"update", "--yes", "--max-restarts", "0"};
            all.push_back(run);
        }
        // The JSON twin differs from the human run by this flag alone.
        json[i].cliArgs.push_back("--json");
    }
    // All six runs, three cases twice, share the machine at once, which checks that runs stay
    // apart from one another.
    RunSideBySide(all);

    const std::vector<std::string> image = ImageRecords(kPreset);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        for (const MultiRun* run : {&human[i], &json[i]}) {
            SCOPED_TRACE(std::string(c.what) + (run == &json[i] ? ", JSON" : ", report lines"));
            ASSERT_EQ(run->ptys.size(), static_cast<size_t>(kLoggers));
            // The first port in the order given that failed: the only one.
            EXPECT_EQ(run->exit, c.status) << run->out << run->err;
            for (int k = 1; k <= kLoggers; ++k) {
                SCOPED_TRACE("logger " + std::to_string(k));
                // Only a faulty logger that did not finish writing may differ; every other logger
                // must hold the image byte for byte.
                if (k == c.faulty && !c.wholeImage)
                    EXPECT_NE(run->records[k - 1], image);
                else
                    EXPECT_EQ(run->records[k - 1], image) << "not programmed byte for byte";
            }
        }

        // Report lines carry their port in front, and the summary a row per port in order.
        const MultiRun& h = human[i];
        for (int k = 1; k <= kLoggers; ++k) {
            const std::string& pty = h.ptys[k - 1];
            // Only lines that begin with this port's prefix are looked at, so lines of other ports
            // in between do not matter.
            const auto lines = LinesStarting(h.out, pty + ": ");
            ASSERT_FALSE(lines.empty()) << h.out;
            EXPECT_THAT(lines.front(), HasSubstr("-> Start at serial port \"" + pty + "\""));
            EXPECT_EQ(lines.back(),
                      pty + ": " +
                          (k == c.faulty ? std::string(c.finalText)
                                         : "Update KLX56 V1.69 succesfully completed."));
        }
        // The summary fits 80 columns: the final texts (and the board's columns that do not fit)
        // follow the table, a line for each port in order.
        const size_t table = h.out.find("\nport ");
        ASSERT_NE(table, std::string::npos) << h.out;
        const size_t below = h.out.find("\n\n", table + 1);
        ASSERT_NE(below, std::string::npos) << h.out;
        std::vector<std::string> rows;
        // The slice runs from the heading through the last row, so it holds the heading and one
        // row for each logger.
        std::istringstream in(h.out.substr(table + 1, below - table));
        for (std::string line; std::getline(in, line);)
            rows.push_back(line);
        ASSERT_EQ(rows.size(), static_cast<size_t>(kLoggers) + 1) << h.out;
        std::vector<std::string> texts;
        std::istringstream after(h.out.substr(below + 2));
        for (std::string line; std::getline(after, line);)
            texts.push_back(line);
        // at walks the lines below the table: each port's final text, sometimes followed by an
        // indented line holding the columns that did not fit.
        size_t at = 0;
        for (int k = 1; k <= kLoggers; ++k) {
            const std::string& row = rows[k];
            SCOPED_TRACE(row);
            EXPECT_LE(row.size(), 80u);
            EXPECT_EQ(row.rfind(h.ptys[k - 1] + " ", 0), 0u);
            ASSERT_LT(at, texts.size()) << h.out;
            const std::string text = texts[at++];
            // The board's columns left out of the table, on an indented line of their own.
            const std::string left =
                at < texts.size() && texts[at].starts_with("    ") ? texts[at++] : std::string();
            if (k == c.faulty) {
                EXPECT_THAT(row, HasSubstr(" " + std::to_string(c.status) + " "));
                EXPECT_EQ(text.rfind(h.ptys[k - 1] + ": " + c.finalText, 0), 0u) << text;
            } else {
                // The platform may have moved to the indented line, so it is looked for in the row
                // and that line together.
                EXPECT_THAT(row + left, HasSubstr("12 [")); // platform of the board
                EXPECT_THAT(row, HasSubstr("BL3 V0.0"));
                EXPECT_THAT(row, HasSubstr("V1.69"));
                EXPECT_EQ(text, h.ptys[k - 1] + ": Update KLX56 V1.69 succesfully completed.");
            }
        }

        // JSON: nothing but objects, and one result per port with its own outcome.
        const MultiRun& j = json[i];
        std::istringstream lines(j.out);
        // Every line on standard output must be a whole JSON object; no report text may be mixed
        // in.
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(line.starts_with("{\"event\":\"") && line.ends_with("}")) << line;
        for (int k = 1; k <= kLoggers; ++k) {
            const std::string& pty = j.ptys[k - 1];
            const std::string result = j.ResultOf(pty);
            SCOPED_TRACE(result);
            ASSERT_FALSE(result.empty()) << j.out;
            if (k == c.faulty) {
                EXPECT_THAT(result, HasSubstr("\"code\":" + std::to_string(c.status) + ","));
                EXPECT_THAT(result, HasSubstr(std::string("\"text\":\"") + c.finalText + "\""));
                EXPECT_THAT(result, HasSubstr("\"repeats\":0,"));
            } else {
                EXPECT_THAT(j.out, HasSubstr("{\"event\":\"progress\",\"port\":\"" + pty +
                                             "\",\"percent\":100}"));
                EXPECT_THAT(j.out, HasSubstr("{\"event\":\"identity\",\"port\":\"" + pty +
                                             "\",\"what\":\"platform\",\"value\":12,"));
                EXPECT_THAT(result, HasSubstr("\"code\":0,"));
                EXPECT_THAT(result,
                            HasSubstr("\"text\":\"Update KLX56 V1.69 succesfully completed.\""));
                EXPECT_THAT(result, HasSubstr("\"platform\":12,\"print\":22,"));
                EXPECT_THAT(result, HasSubstr("\"bootloader\":{\"class\":51202,\"name\":\"BL3\","
                                              "\"version\":\"0.0\"}"));
                EXPECT_THAT(result, HasSubstr("\"image\":{\"version\":\"1.69\",\"date\":"));
                // The record count is the preset's last line number plus one.
                EXPECT_THAT(result, HasSubstr("\"records\":" +
                                              std::to_string(kBuiltIn.LastLine(kPreset) + 1)));
            }
            // Seconds, with exactly three decimals, close every result line.
            EXPECT_TRUE(std::regex_search(result, std::regex("\"seconds\":[0-9]+\\.[0-9]{3}\\}$")));
        }
    }
}

TEST_F(MultiPort, APortThatCannotBeOpenedFailsAloneAndSaysWhy) {
    MultiRun run;
    run.simArgs = {"--preset", std::to_string(kPreset)};
    run.cliArgs = {"update", "--yes", "--json"};
    // A path that does not exist, given after the four simulated ports.
    run.extraPorts = {Path("no-such-tty")};
    RunSideBySide({&run});

    // 10 is the port-open failure, and it is the only failure, while all four simulated loggers
    // are still programmed in full.
    EXPECT_EQ(run.exit, 10) << run.out << run.err;
    for (int k = 0; k < kLoggers; ++k)
        EXPECT_EQ(run.records[k], ImageRecords(kPreset));
    const std::string result = run.ResultOf(Path("no-such-tty"));
    EXPECT_THAT(result, HasSubstr("\"code\":10,"));
    EXPECT_THAT(result, HasSubstr("is not ready!"));
    EXPECT_THAT(result, HasSubstr("\"reason\":\""));
    EXPECT_THAT(result, Not(HasSubstr("\"reason\":null")));
    EXPECT_THAT(result, HasSubstr("\"image\":null"));
}

TEST_F(MultiPort, CtrlCCancelsEveryPort) {
    // Paced, so that both updates are still going when Ctrl+C comes.
    ChildProcess sim(KLX_SIM_PATH, {"--count", "2", "--preset", "5", "--baud", "9600"}, {}, "",
                     Path("c.sim.err"), true);
    // Elements of a braced list are evaluated left to right, so the two terminals are read in the
    // order they were printed.
    const std::vector<std::string> ptys = {sim.FirstLine(), sim.FirstLine()};
    ASSERT_FALSE(ptys[1].empty());
    ChildProcess cli(KLX_CLI_PATH,
                     {"update", "--yes", "--json", "--port", ptys[0], "--port", ptys[1]},
                     {"XDG_CONFIG_HOME=" + Path("normal")}, Path("c.out"), Path("c.err"));
    // Ctrl+C once programming is under way on both.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // A port counts as programming once its 1 percent progress event is on standard output.
    auto programming = [&](const std::string& pty) {
        return ReadFileText(Path("c.out"))
                   .find("{\"event\":\"progress\",\"port\":\"" + pty + "\",\"percent\":1}") !=
               std::string::npos;
    };
    // Polls every 20 ms until both ports are programming or 60 seconds pass; Ctrl+C follows in
    // either case.
    while (!(programming(ptys[0]) && programming(ptys[1])) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cli.Signal(SIGINT);
    // 20 is the cancelled status, and each port's result must say the same.
    EXPECT_EQ(cli.Wait(20000), 20);
    sim.Signal(SIGTERM);
    sim.Wait(5000);
    // A MultiRun is filled in only so that ResultOf can search this output.
    MultiRun run;
    run.out = ReadFileText(Path("c.out"));
    for (const std::string& pty : ptys) {
        const std::string result = run.ResultOf(pty);
        EXPECT_THAT(result, HasSubstr("\"code\":20,\"text\":\"Process cancelled!\"")) << run.out;
    }
}

// A station with labelled slots, as a process: the labelled logger is updated through the name
// its slot gives and its result names the slot; a slot whose port is not there yet is waited for.
TEST_F(MultiPort, AStationNamesEachResultByItsSlot) {
    ChildProcess sim(KLX_SIM_PATH, {"--preset", "5"}, {}, "", Path("s.sim.err"), true);
    const std::string pty = sim.FirstLine();
    ASSERT_FALSE(pty.empty());
    // The slot is given as a link to the terminal, and results are expected under the link's name.
    std::filesystem::create_symlink(pty, Path("bench-left"));
    ChildProcess cli(KLX_CLI_PATH,
                     {"station", "--yes", "--json", "--slot", "left=" + Path("bench-left"),
                      "--slot", "right=" + Path("not-plugged-in")},
                     {"XDG_CONFIG_HOME=" + Path("normal")}, Path("s.out"), Path("s.err"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for the first result, which can only come from the left slot; the right slot's port
    // never appears.
    while (ReadFileText(Path("s.out")).find("{\"event\":\"result\"") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cli.Signal(SIGINT);
    // Ctrl+C after a successful update ends the station with 0, not with the cancelled status.
    EXPECT_EQ(cli.Wait(20000), 0) << ReadFileText(Path("s.err"));
    sim.Signal(SIGTERM);
    sim.Wait(5000);
    MultiRun run;
    run.out = ReadFileText(Path("s.out"));
    EXPECT_THAT(run.ResultOf(Path("bench-left")),
                HasSubstr("\"code\":0,\"text\":\"Update KLX56 V1.69 succesfully completed.\""));
    EXPECT_THAT(run.ResultOf(Path("bench-left")),
                HasSubstr(",\"slot\":{\"name\":\"left\",\"position\":null}}"));
    // The tally counts only the ports that were seen: one updated, and the missing slot is not
    // counted as failed.
    EXPECT_THAT(run.out,
                HasSubstr("{\"event\":\"tally\",\"updated\":1,\"failed\":0,\"cancelled\":0}"));
}

TEST_F(MultiPort, BadInputIsRefusedBeforeAnythingIsSent) {
    // A live logger, so that anything sent would show in its transcript.
    ChildProcess sim(KLX_SIM_PATH, {"--preset", "5", "--transcript-out", Path("live.transcript")},
                     {}, "", Path("live.err"), true);
    struct {
        std::string pty;
    } live{sim.FirstLine()};
    ASSERT_FALSE(live.pty.empty());
    std::filesystem::create_symlink(live.pty, Path("logger"));
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* error;
    };
    // Each case must be refused with exit status 2 and a message naming the problem, whether a
    // port is repeated (also through a link), options clash, or a slot is malformed or repeated.
    const Case cases[] = {
        {{"update", "--yes", "--port", live.pty, "--port", live.pty}, 2, "more than once"},
        // The same port through a link.
        {{"update", "--yes", "--port", live.pty, "--port", Path("logger")}, 2, "more than once"},
        {{"update", "--yes", "--port", live.pty, "--all"}, 2, "--all"},
        // No adapter on the machines the tests run on.
        {{"update", "--yes", "--all"}, 2, "--all found no port"},
        {{"update", "--yes", "--port", live.pty, "--port", Path("b"), "--trace", Path("t")},
         2,
         "--trace"},
        {{"update", "--port", live.pty, "--json"}, 2, "--yes"},
        {{"update", "--port", live.pty, "--port", Path("b"), "--format", "--json"}, 2, "--yes"},
        {{"update", "--yes", "--port", live.pty, "--port", ""}, 2, "--port needs a value"},
        {{"station", "--json"}, 2, "--yes"},
        {{"station", "--yes", "--trace", Path("t")}, 2, "--trace"},
        {{"station", "--yes", "--slot", live.pty}, 2, "has no \"=\""},
        {{"station", "--yes", "--slot", "A=" + live.pty, "--slot", "A=" + Path("b")},
         2,
         "the slot name \"A\" is given more than once"},
        // The same port through a link.
        {{"station", "--yes", "--slot", "A=" + live.pty, "--slot", "B=" + Path("logger")},
         2,
         "is given to more than one slot"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        // Each case runs the CLI alone and waits for it to finish.
        const Scenario s = RunCli(c.args);
        EXPECT_EQ(s.exit, c.exit) << s.err;
        EXPECT_THAT(s.err, HasSubstr(c.error));
        // A refusal writes nothing to standard output, JSON runs included.
        EXPECT_EQ(s.out, "");
    }
    // No case may have created the trace file, even though two cases name one.
    EXPECT_FALSE(std::filesystem::exists(Path("t")));
    sim.Signal(SIGTERM);
    ASSERT_NE(sim.Wait(5000), -1);
    // The transcript shows what the live logger received; no RX line means no case sent it
    // anything.
    for (const std::string& line : ReadLines(Path("live.transcript")))
        EXPECT_THAT(line, Not(HasSubstr("RX"))) << "something was sent";
}

// Two programs with four lanes each append to one run log: one whole line per port, the
// line as the port's JSON result says, the bench of each program in its own lines.
TEST_F(MultiPort, TwoProgramsWithFourPortsEachShareOneRunLog) {
    // One log file shared by both programs, each with four ports.
    const std::string log = Path("runs.log");
    MultiRun first, second;
    for (MultiRun* run : {&first, &second}) {
        run->simArgs = {"--preset", std::to_string(kPreset)};
        run->cliArgs = {"update",
                        "--yes",
                        "--json",
                        "--log",
                        log,
                        "--station",
                        run == &first ? "bench-1" : "bench-2"};
    }
    RunSideBySide({&first, &second});
    EXPECT_EQ(first.exit, 0) << first.err;
    EXPECT_EQ(second.exit, 0) << second.err;

    const std::vector<std::string> lines = ReadLines(log);
    // Exactly one line for each port of both programs, none lost or merged with another.
    ASSERT_EQ(lines.size(), 2u * kLoggers);
    for (const MultiRun* run : {&first, &second}) {
        const std::string bench = run == &first ? "bench-1" : "bench-2";
        for (const std::string& pty : run->ptys) {
            SCOPED_TRACE(pty);
            std::string result = run->ResultOf(pty);
            ASSERT_FALSE(result.empty()) << run->out;
            // The closing brace is dropped, so the result becomes the start of the log line, which
            // goes on with the start time and the station.
            result.pop_back();
            int found = 0;
            for (const std::string& line : lines)
                if (line.rfind(result + ",\"started\":", 0) == 0) {
                    ++found;
                    EXPECT_THAT(line, HasSubstr(",\"station\":\"" + bench + "\","));
                    EXPECT_EQ(line.back(), '}');
                }
            // Exactly one log line matches each port's result.
            EXPECT_EQ(found, 1);
        }
    }
}

} // namespace
} // namespace klx::test
