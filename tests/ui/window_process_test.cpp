// The window's program as a process: its command line answered without a display, and a
// log-out (SIGTERM) during a run.

#include "tests/support/ChildProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace klx::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class WindowProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/klx-ui-process-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
};

struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    int exit;
    const char* out; // the start of standard output
    const char* err; // the start of standard error
};

// --station with one --slot more than a station shows.
std::vector<std::string> SixtyFiveSlots() {
    std::vector<std::string> args{"--station"};
    for (int i = 1; i <= 65; ++i) {
        args.push_back("--slot");
        args.push_back("S" + std::to_string(i) + "=/dev/klx-missing-" + std::to_string(i));
    }
    return args;
}

const CommandLineCase kCommandLineCases[] = {
    {"Help", {"--help"}, 0, "Usage: klx56-update", ""},
    {"ShortHelp", {"mf:+", "-h"}, 0, "Usage: klx56-update", ""},
    {"PortWithoutValue",
     {"--port"},
     2,
     "",
     "klx56-update: --port needs a value\nUsage: klx56-update"},
    {"FormatWithoutColon",
     {"mf+"},
     2,
     "",
     "klx56-update: \"mf+\" is not an argument; did you mean \"mf:+\"?\n"
     "Run \"klx56-update --help\" for the options.\n"},
    {"ShortPort",
     {"-p", "/dev/ttyUSB0"},
     2,
     "",
     "klx56-update: \"-p\" is not an argument; did you mean \"--port\"?\n"},
    // The station's refusals are the station's own, and told before a display is needed.
    {"StationFileWithoutTheInternalMode",
     {"--station", "--file", "/tmp/klx-no-such.klx"},
     2,
     "",
     "klx56-update: "},
    {"StationOfSixtyFiveSlots", SixtyFiveSlots(), 2, "", "klx56-update: "},
};

class CommandLineTest : public WindowProcessTest,
                        public ::testing::WithParamInterface<CommandLineCase> {};

// Without a display QApplication would abort the program (status 134 and a core dump).
TEST_P(CommandLineTest, IsAnsweredWithoutADisplay) {
    const CommandLineCase& c = GetParam();
    ChildProcess window(KLX_UPDATE_PATH, c.args,
                        {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}, Path("out"),
                        Path("err"));
    EXPECT_EQ(window.Wait(10000), c.exit);
    const std::string out = ReadFileText(Path("out"));
    const std::string err = ReadFileText(Path("err"));
    EXPECT_THAT(out, StartsWith(c.out));
    EXPECT_THAT(err, StartsWith(c.err));
    EXPECT_TRUE(c.exit == 0 ? err.empty() : out.empty()) << out << err;
}

INSTANTIATE_TEST_SUITE_P(Window, CommandLineTest, ::testing::ValuesIn(kCommandLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The last "progress N" the program has printed, or -1.
int LastProgress(const std::string& out) {
    static const std::regex kProgress("progress (\\d+)\n");
    int last = -1;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), kProgress);
         it != std::sregex_iterator(); ++it)
        last = std::stoi((*it)[1]);
    return last;
}

TEST_F(WindowProcessTest, ALogOutDuringARunCancelsItAndReleasesThePortBeforeQuitting) {
    std::filesystem::create_directories(Path("config"));
    // Paced at the line speed, so that the run is surely still going when the signal comes.
    ChildProcess sim(KLX_SIM_PATH,
                     {"--preset", "6", "--baud", "57600", "--records-out", Path("records")}, {}, "",
                     Path("sim.err"), true);
    const std::string port = sim.FirstLine();
    ASSERT_FALSE(port.empty()) << ReadFileText(Path("sim.err"));

    ChildProcess window(KLX_TERMINATION_WINDOW_PATH, {port},
                        {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + Path("config")},
                        Path("out"), Path("err"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (LastProgress(ReadFileText(Path("out"))) < 5 &&
           std::chrono::steady_clock::now() < deadline && !window.Exited())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int progress = LastProgress(ReadFileText(Path("out")));
    ASSERT_GE(progress, 5) << ReadFileText(Path("out")) << ReadFileText(Path("err"));
    ASSERT_LT(progress, 100) << "the run ended before the log-out";

    const auto signalled = std::chrono::steady_clock::now();
    window.Signal(SIGTERM);
    const int status = window.Wait(10000);
    const auto took = std::chrono::steady_clock::now() - signalled;

    const std::string out = ReadFileText(Path("out"));
    EXPECT_EQ(status, 0) << out << ReadFileText(Path("err"));
    // A cancelled run ends within one exchange; the window waits at most 5 s.
    EXPECT_LT(took, std::chrono::seconds(5));
    // The run had closed the port when the event loop ended, and no message box was shown.
    EXPECT_THAT(out, HasSubstr("port free\n"));
    EXPECT_THAT(out, ::testing::Not(HasSubstr("message:")));

    // The logger was left in the middle of its programming: some of the image's records, not
    // all of them.
    sim.Signal(SIGTERM);
    ASSERT_NE(sim.Wait(5000), -1);
    size_t imageRecords = 0;
    for (const std::string& line : ReadLines(KLX_SOURCE_DIR "/firmware/images/klx56_v2_00.klx"))
        imageRecords += line.starts_with(":") ? 1 : 0;
    const auto records = ReadLines(Path("records"));
    EXPECT_GT(records.size(), 0u);
    EXPECT_LT(records.size() + 1, imageRecords);
}

} // namespace
} // namespace klx::test
