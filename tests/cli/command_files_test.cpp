// The files a command reads and writes: the firmware file, its signature, the trace and the run
// log are four different files, through links too, and a log or trace is a regular file or a
// new one. A FIFO never blocks the command, and a refusal comes before anything is sent.

#include "tests/cli/EndToEnd.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

namespace klx::test {
namespace {

using ::testing::HasSubstr;

TEST_F(EndToEnd, TheFilesOfACommandAreFourDifferentOnes) {
    const std::string image = std::string(KLX_SOURCE_DIR) + "/firmware/images/klx56_v2_00.klx";
    const std::string firmware = Path("fw.klx");
    std::filesystem::copy_file(image, firmware);
    std::filesystem::create_symlink(firmware, Path("fw-link.klx"));
    std::filesystem::create_hard_link(firmware, Path("fw-hard.klx"));
    std::ofstream(Path("old.log")) << "";
    std::filesystem::create_symlink(Path("old.log"), Path("log-link.trace"));
    // Links to files still to be made: relative as ln -s makes them, and a chain of two.
    std::filesystem::create_symlink("y.log", Path("ylink.log"));
    std::filesystem::create_symlink("ylink.log", Path("ylink2.log"));
    const std::string original = ReadFileText(firmware);
    const std::string signature = firmware + ".minisig";

    const struct {
        const char* what;
        std::vector<std::string> files; // --log, --trace
        int exit;
        std::string message;
    } cases[] = {
        {"the log onto the firmware file",
         {"--log", firmware},
         2,
         "--log \"" + firmware + "\" is the firmware file given with --file \"" + firmware +
             "\": they are the same file. Give each its own file; nothing was sent"},
        {"the log onto a symbolic link to it", {"--log", Path("fw-link.klx")}, 2, "same file"},
        {"the log onto a hard link to it", {"--log", Path("fw-hard.klx")}, 2, "same file"},
        {"the log onto the signature",
         {"--log", signature},
         2,
         "--log \"" + signature + "\" is the signature of --file \"" + signature + "\""},
        {"the trace onto the signature", {"--trace", signature}, 2, "the signature of --file"},
        {"log and trace onto one new file",
         {"--log", Path("new.log"), "--trace", Path("new.log")},
         2,
         "--log \"" + Path("new.log") + "\" is --trace \"" + Path("new.log") +
             "\": they are the same file"},
        {"the trace through a link onto the log",
         {"--log", Path("old.log"), "--trace", Path("log-link.trace")},
         2,
         "same file"},
        {"the log through a link onto the trace still to be made",
         {"--log", Path("ylink.log"), "--trace", Path("y.log")},
         2,
         "--log \"" + Path("ylink.log") + "\" is --trace \"" + Path("y.log") +
             "\": they are the same file"},
        {"the trace through two links onto the log still to be made",
         {"--log", Path("y.log"), "--trace", Path("ylink2.log")},
         2,
         "same file"},
        {"each its own file", {"--log", Path("runs.log"), "--trace", Path("runs.trace")}, 70, ""},
    };
    std::vector<Scenario> runs(std::size(cases));
    std::vector<Scenario*> all;
    for (size_t i = 0; i < std::size(cases); ++i) {
        runs[i] = Scenario{.simArgs = {"--preset", "6"},
                           .cliArgs = {"update", "--yes", "--read-info", "--file", firmware},
                           .internal = true};
        runs[i].cliArgs.insert(runs[i].cliArgs.end(), cases[i].files.begin(), cases[i].files.end());
        all.push_back(&runs[i]);
    }
    RunAll(all);

    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const Scenario& s = runs[i];
        EXPECT_EQ(s.exit, cases[i].exit) << s.err;
        if (cases[i].exit != 2)
            continue;
        EXPECT_THAT(s.err, HasSubstr(cases[i].message));
        EXPECT_THAT(s.err, HasSubstr("nothing was sent"));
        EXPECT_TRUE(s.out.empty()) << s.out;
        EXPECT_TRUE(s.records.empty());
    }
    EXPECT_EQ(ReadFileText(firmware), original);
    EXPECT_FALSE(std::filesystem::exists(signature));
    EXPECT_FALSE(std::filesystem::exists(Path("new.log")));
    EXPECT_FALSE(std::filesystem::exists(Path("y.log")));
    EXPECT_EQ(ReadFileText(Path("old.log")), "");
    EXPECT_EQ(ReadLines(Path("runs.log")).size(), 1u);

    // The station has no trace, but its log is held to the same rule before it waits for a
    // logger.
    const Scenario station =
        RunCli({"station", "--yes", "--file", firmware, "--log", Path("fw-link.klx")}, true);
    EXPECT_EQ(station.exit, 2) << station.err;
    EXPECT_THAT(station.err, HasSubstr("they are the same file"));
    EXPECT_EQ(ReadFileText(firmware), original);
}

// A file-size limit (ulimit -f) ends no update, as it used to with SIGXFSZ mid-programming: the
// trace and the log lose what the limit refuses, each loss is named on standard error, the exit
// status is the update's and the logger is programmed whole.
TEST_F(EndToEnd, AFileSizeLimitEndsNoUpdate) {
    // A log near the limit already: a blank line, which a reader passes over.
    const std::string log = Path("near-limit.log");
    std::ofstream(log) << std::string(50 * 512 - 100, ' ') << '\n';
    Scenario limited{.simArgs = {"--preset", "2"},
                     .cliArgs = {"update", "--yes", "--log", log},
                     .traceFile = true,
                     .fileSizeLimit = "50"};
    Run(limited);
    EXPECT_EQ(limited.exit, 0) << limited.err;
    EXPECT_EQ(limited.records, ImageRecords(2));
    EXPECT_THAT(limited.err, HasSubstr("is incomplete: File too large"));
    EXPECT_THAT(limited.err, HasSubstr("cannot write the run log \"" + log + "\": File too large"));
    // The trace holds whole lines up to the limit, and the log nothing of the refused line.
    ASSERT_FALSE(limited.trace.empty());
    EXPECT_THAT(limited.trace.front(), HasSubstr("===="));
    EXPECT_EQ(std::filesystem::file_size(log), 50u * 512 - 99);
}

// A log or trace that is no regular file is refused with its kind and status 2 before anything is
// sent; a FIFO without a reader used to block the command in its open. Links are followed.
TEST_F(EndToEnd, LogsAndTracesAreRegularFilesAndNothingBlocksTheirOpen) {
    const std::string fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(Path("runs.log")) << "";
    std::filesystem::create_symlink(Path("runs.log"), Path("link.log"));
    const struct {
        const char* what;
        std::vector<std::string> args;
        int exit;
        std::string message;
    } cases[] = {
        {"a FIFO as log",
         {"--log", fifo},
         2,
         "klx56-cli: cannot write the run log \"" + fifo +
             "\": it is a FIFO (named pipe), not a regular file; nothing was sent\n"},
        {"a FIFO as trace",
         {"--trace", fifo},
         2,
         "klx56-cli: cannot write the trace file \"" + fifo +
             "\": it is a FIFO (named pipe), not a regular file\n"},
        {"a device as log",
         {"--log", "/dev/null"},
         2,
         "klx56-cli: cannot write the run log \"/dev/null\": it is a device, not a regular file; "
         "nothing was sent\n"},
        {"a directory as log",
         {"--log", dir_},
         2,
         "klx56-cli: cannot write the run log \"" + dir_ +
             "\": it is a directory; nothing was sent\n"},
        {"a link to a log", {"--log", Path("link.log")}, 70, ""},
    };
    std::vector<Scenario> runs(std::size(cases));
    std::vector<Scenario*> all;
    for (size_t i = 0; i < std::size(cases); ++i) {
        runs[i] = Scenario{.simArgs = {"--preset", "6"},
                           .cliArgs = {"update", "--yes", "--read-info"},
                           .internal = true};
        runs[i].cliArgs.insert(runs[i].cliArgs.end(), cases[i].args.begin(), cases[i].args.end());
        all.push_back(&runs[i]);
    }
    RunAll(all);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const Scenario& s = runs[i];
        EXPECT_EQ(s.exit, cases[i].exit) << s.err;
        if (cases[i].exit != 2)
            continue;
        EXPECT_EQ(s.err, cases[i].message);
        EXPECT_TRUE(s.out.empty()) << s.out;
        EXPECT_TRUE(s.records.empty());
    }
    EXPECT_EQ(ReadLines(Path("runs.log")).size(), 1u);
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link.log")));

    // Reading a log back is held to the same rule.
    const struct {
        std::string path;
        std::string reason;
    } unreadable[] = {
        {fifo, "it is a FIFO (named pipe), not a regular file"},
        {"/dev/null", "it is a device, not a regular file"},
        {dir_, "it is a directory"},
        {Path("missing.log"), "No such file or directory"},
    };
    for (const auto& u : unreadable) {
        SCOPED_TRACE(u.path);
        const Scenario summary = RunCli({"log", "summary", u.path});
        EXPECT_EQ(summary.exit, 1);
        EXPECT_EQ(summary.err,
                  "klx56-cli: cannot read the run log \"" + u.path + "\": " + u.reason + "\n");
        EXPECT_TRUE(summary.out.empty()) << summary.out;
    }
}

} // namespace
} // namespace klx::test
