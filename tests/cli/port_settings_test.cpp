// klx56-cli leaves a port as it found it, and never takes its own terminal for a port: line
// settings read with tcgetattr before and after an update that succeeds (against klx56-sim) and
// one that fails (nothing answers), and the user's terminal refused whether it is named as
// /dev/tty, is the tool's standard input, or is only its controlling terminal.

#include "tests/cli/EndToEnd.h"
#include "tests/support/LineSettings.h"
#include "tests/support/PtyPair.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace klx::test {
namespace {

using ::testing::HasSubstr;

termios LineOf(int fd) {
    termios t{};
    EXPECT_EQ(::tcgetattr(fd, &t), 0);
    return t;
}

// Another speed than the run's; with cooked set too where no simulated logger needs a raw line.
termios SetLine(int fd, bool cooked) {
    termios t = LineOf(fd);
    if (cooked) {
        t.c_iflag |= ICRNL;
        t.c_oflag |= OPOST | ONLCR;
        t.c_lflag |= ICANON | ECHO | ISIG;
    }
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    EXPECT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
    return LineOf(fd);
}

class PortSettings : public EndToEnd {
protected:
    // The tool with its arguments; its exit status, output in out and err.
    int RunTool(const std::string& program, const std::vector<std::string>& args, std::string& out,
                std::string& err) {
        const std::string prefix = Path("t" + std::to_string(counter_++));
        ChildProcess tool(program, args, {"XDG_CONFIG_HOME=" + Path("normal")}, prefix + ".out",
                          prefix + ".err");
        const int exit = tool.Wait(90000);
        out = ReadFileText(prefix + ".out");
        err = ReadFileText(prefix + ".err");
        return exit;
    }
};

TEST_F(PortSettings, AnUpdateLeavesTheLineAsItFoundItWhetherItSucceedsOrFails) {
    // Succeeds: the simulated logger's line, at another speed than the run's.
    ChildProcess sim(KLX_SIM_PATH, {"--preset", "3"}, {}, "", Path("sim.err"), true);
    const std::string simPort = sim.FirstLine();
    ASSERT_FALSE(simPort.empty()) << ReadFileText(Path("sim.err"));
    const int simLine = ::open(simPort.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(simLine, 0);
    const termios simFound = SetLine(simLine, false);

    // Fails: nothing answers on a cooked line.
    PtyPair silent;
    const int silentLine = ::open(silent.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(silentLine, 0);
    const termios silentFound = SetLine(silentLine, true);

    std::string out, err;
    EXPECT_EQ(RunTool(KLX_CLI_PATH, {"update", "--yes", "--port", simPort}, out, err), 0)
        << out << err;
    EXPECT_TRUE(SameLine(LineOf(simLine), simFound));
    EXPECT_EQ(RunTool(KLX_CLI_PATH,
                      {"update", "--yes", "--max-restarts", "0", "--port", silent.SlavePath()}, out,
                      err),
              30)
        << out << err;
    EXPECT_TRUE(SameLine(LineOf(silentLine), silentFound));

    ::close(simLine);
    ::close(silentLine);
    sim.Signal(SIGTERM);
    sim.Wait(5000);
}

// The user's terminal, named or not: refused as the program's own terminal (status 10), nothing
// written to it, its settings untouched.
TEST_F(PortSettings, TheProgramsOwnTerminalIsRefusedAndLeftAlone) {
    PtyPair terminal;
    const int line = ::open(terminal.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(line, 0);
    const termios found = SetLine(line, true);
    // setsid makes the terminal the controlling one of a new session; the tool then has it on
    // none of its standard streams.
    const std::string controlling = Path("controlling.sh");
    std::ofstream(controlling)
        << "exec setsid -w -c sh -c 'exec \"$0\" update --yes --port \"$1\" </dev/null' \"$1\" "
           "\"$2\" <\"$2\"\n";
    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> args;
    } cases[] = {
        {"named /dev/tty", KLX_CLI_PATH, {"update", "--yes", "--port", "tty"}},
        {"its standard input",
         "/bin/sh",
         {"-c", "exec \"$0\" update --yes --port \"$1\" <\"$1\"", KLX_CLI_PATH,
          terminal.SlavePath()}},
        {"its controlling terminal", "/bin/sh", {controlling, KLX_CLI_PATH, terminal.SlavePath()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out, err;
        EXPECT_EQ(RunTool(c.program, c.args, out, err), 10) << out << err;
        EXPECT_THAT(err, HasSubstr("it is the terminal this program runs in, not a serial port"));
        EXPECT_TRUE(terminal.ReadMaster(1, 100).empty());
        EXPECT_TRUE(SameLine(LineOf(line), found));
    }
    ::close(line);
}

} // namespace
} // namespace klx::test
