// Whatever reaches the terminal from outside (a log's texts, file names, a signature's trusted
// comment, a port name, an option's value) is shown, never obeyed: each command that prints such
// text is given hostile bytes, and its output holds them escaped.

#include "tests/cli/EndToEnd.h"

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace klx::test {
namespace {

using ::testing::HasSubstr;

// The first byte of text a terminal would obey or cannot decode, described; empty when there is
// none. Written apart from the program's own rule, so that the test checks that rule.
std::string RawControl(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        const bool c0 = byte < 0x20 && byte != '\n';
        const bool c1 = byte == 0xC2 && next >= 0x80 && next <= 0x9F;
        const bool neverUtf8 = byte == 0xC0 || byte == 0xC1 || byte >= 0xF5;
        if (c0 || byte == 0x7F || c1 || neverUtf8)
            return "byte " + std::to_string(byte) + " at " + std::to_string(i) + " in: " + text;
    }
    return {};
}

TEST_F(EndToEnd, OutsideTextReachesTheTerminalEscaped) {
    const std::string image = std::string(KLX_SOURCE_DIR) + "/firmware/images/klx56_v2_00.klx";
    // A name that sets the window title and rings the bell, a clear-screen and a C1 CSI.
    const std::string hostile = "\x1b]0;owned\x07\x1b[2J\xc2\x9b"
                                "31m\xff";
    const std::string hostileShown = "\\x1B]0;owned\\x07\\x1B[2J\\xC2\\x9B31m\\xFF";

    // A run log with hostile station, image and text, under a hostile name.
    const std::string log = Path(hostile + ".log");
    std::ofstream(log) << R"({"event":"result","code":0,"started":"2026-12-17T08:00:00+01:00",)"
                       << R"("station":"\u001b[2J","image":{"version":"\u009b31m"},)"
                       << R"("text":"\u0007\ud800)"
                       << "\xff\"}\n"
                       << "\x1b[2J not a run\n";

    // A firmware file under a hostile name, unsigned; and one signed with a hostile trusted
    // comment (a C1 control, which is printable UTF-8 to a signature's check).
    const std::string unsignedFile = Path(hostile + ".klx");
    std::filesystem::copy_file(image, unsignedFile);
    const std::string signedFile = Path("signed.klx");
    std::filesystem::copy_file(image, signedFile);
    const std::string key = Path("key");
    const std::string comment = "release \xc2\x9b"
                                "31m build \xe6\x97\xa5";
    ASSERT_EQ(std::system(("minisign -G -W -f -p '" + key + ".pub' -s '" + key +
                           ".key' >/dev/null 2>&1 && minisign -S -s '" + key + ".key' -m '" +
                           signedFile + "' -t '" + comment + "' >/dev/null 2>&1")
                              .c_str()),
              0);

    const struct {
        const char* what;
        std::vector<std::string> args;
        int exit;
        std::string shown; // what the output holds instead of the raw bytes
    } cases[] = {
        {"log summary: station, image, text and file name",
         {"log", "summary", log, "--date", "2026-12-17"},
         0,
         "\\x1B[2J  \\xC2\\x9B31m  0          1  \\x07\\ud800\\xFF"},
        {"log summary: its file name in a line not read", {"log", "summary", log}, 0, hostileShown},
        {"log summary: a --date", {"log", "summary", log, "--date", hostile}, 2, hostileShown},
        {"log summary: a log that cannot be read",
         {"log", "summary", Path(hostile)},
         1,
         hostileShown},
        {"firmware: the file's name", {"firmware", "--file", unsignedFile}, 0, hostileShown},
        {"firmware: the trusted comment",
         {"firmware", "--file", signedFile, "--trusted-key", key + ".pub"},
         0,
         "release \\xC2\\x9B31m build \xe6\x97\xa5"},
        {"firmware: the trusted comment in the table",
         {"firmware", "--file", signedFile, "--trusted-key", key + ".pub", "--verbose"},
         0,
         "release \\xC2\\x9B31m build \xe6\x97\xa5"},
        {"update: a firmware file that is not there",
         {"update", "--yes", "--port", "nowhere", "--file", Path(hostile)},
         1,
         hostileShown},
        {"update: a run log that cannot be opened",
         {"update", "--yes", "--port", "nowhere", "--log", Path(hostile + "/runs.log")},
         2,
         hostileShown},
        {"update: a port's name", {"update", "--yes", "--port", hostile}, 10, hostileShown},
        {"update: ports in the summary table",
         {"update", "--yes", "--port", hostile, "--port", hostile + "2"},
         10,
         hostileShown},
        {"update: an argument that is not expected", {"update", "--yes", hostile}, 2, hostileShown},
        {"station: a slot label without a port",
         {"station", "--yes", "--slot", hostile + "="},
         2,
         hostileShown},
        {"update: a port given twice",
         {"update", "--yes", "--port", hostile, "--port", hostile},
         2,
         hostileShown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Scenario s = RunCli(c.args, true);
        EXPECT_EQ(s.exit, c.exit) << s.out << s.err;
        EXPECT_EQ(RawControl(s.out), "");
        EXPECT_EQ(RawControl(s.err), "");
        EXPECT_THAT(s.out + s.err, HasSubstr(c.shown));
    }

    // The station names its slots while it waits for loggers, until Ctrl+C ends it.
    Scenario station{.simArgs = {"--preset", "5"},
                     .cliArgs = {"station", "--yes", "--slot", hostile + "=nowhere"},
                     .noPort = true,
                     .during = [](ChildProcess& cli, const std::string&) {
                         std::this_thread::sleep_for(std::chrono::seconds(1));
                         cli.Signal(SIGINT);
                     }};
    Run(station);
    EXPECT_EQ(RawControl(station.out), "");
    EXPECT_EQ(RawControl(station.err), "");
    EXPECT_THAT(station.err, HasSubstr(hostileShown));
}

} // namespace
} // namespace klx::test
