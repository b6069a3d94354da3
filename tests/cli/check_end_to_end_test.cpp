// klx56-cli check in real time against klx56-sim: on a pseudo-terminal (the logger in its
// firmware, in its bootloader, not answering; a port this user may not open; a port another
// program holds), on the simulator's own listener (a modelled round trip, a packing delay) and
// through ser2net (as docs/network-ports.md advises, and with its defaults). Every server is on
// the loopback address.

#include "tests/cli/EndToEnd.h"
#include "tests/support/HostileDeviceServer.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/Ser2NetServer.h"

#include <gmock/gmock.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>

namespace klx::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The port number at the end of what the simulator prints for a listener ("...:PORT").
int ListenedPort(const std::string& line) {
    std::smatch m;
    if (!std::regex_search(line, m, std::regex("(\\d+)\\s*$")))
        return 0;
    return std::stoi(m[1]);
}

class CheckEndToEnd : public EndToEnd {
protected:
    struct Sim {
        std::unique_ptr<ChildProcess> process;
        std::string line;
    };

    Sim& StartSim(std::vector<std::string> args) {
        auto& sim = sims_.emplace_back();
        const std::string prefix = Path("sim" + std::to_string(counter_++));
        sim.process = std::make_unique<ChildProcess>(KLX_SIM_PATH, args, std::vector<std::string>{},
                                                     "", prefix + ".err", true);
        sim.line = sim.process->FirstLine();
        EXPECT_FALSE(sim.line.empty()) << ReadFileText(prefix + ".err");
        return sim;
    }

    std::string Listener(const Sim& sim, const std::string& scheme) const {
        return scheme + "://127.0.0.1:" + std::to_string(ListenedPort(sim.line));
    }

    void TearDown() override {
        servers_.clear();
        for (Sim& sim : sims_) {
            sim.process->Signal(SIGTERM);
            sim.process->Wait(5000);
        }
        EndToEnd::TearDown();
    }

    std::deque<Sim> sims_;
    std::vector<std::unique_ptr<Ser2NetServer>> servers_;
};

// The logger in its firmware, in its bootloader and not answering: each named with what to do,
// nothing programmed, and the exit status of a failure only where one is.
TEST_F(CheckEndToEnd, PseudoTerminalLoggers) {
    Scenario firmware{.simArgs = {"--preset", "3", "--baud", "9600"}, .cliArgs = {"check"}};
    Scenario bootloader{.simArgs = {"--preset", "3", "--baud", "9600", "--start-in-bootloader"},
                        .cliArgs = {"check"}};
    Scenario silent{.simArgs = {"--preset", "3", "--no-reply", "identity:1000"},
                    .cliArgs = {"check"}};
    Scenario json{.simArgs = {"--preset", "3", "--baud", "9600"}, .cliArgs = {"check", "--json"}};
    RunAll({&firmware, &bootloader, &silent, &json});

    EXPECT_EQ(firmware.exit, 0) << firmware.out << firmware.err;
    EXPECT_THAT(firmware.out, HasSubstr("Check of " + firmware.pty + "\n"));
    EXPECT_THAT(firmware.out, HasSubstr("ok       device: a pseudo-terminal"));
    EXPECT_THAT(firmware.out, HasSubstr("ok       permission: this user may open the port"));
    EXPECT_THAT(firmware.out, HasSubstr("ok       logger: the logger answers: KLX56"));
    EXPECT_THAT(firmware.out, HasSubstr("ok       round trip: median "));
    EXPECT_THAT(firmware.out, HasSubstr("ok       held reply: no reply is held"));
    EXPECT_THAT(firmware.out, Not(HasSubstr("failure")));
    EXPECT_TRUE(firmware.records.empty());

    EXPECT_EQ(bootloader.exit, 0) << bootloader.out << bootloader.err;
    EXPECT_THAT(bootloader.out, HasSubstr("warning  logger: the logger is waiting in its "
                                          "bootloader"));
    EXPECT_THAT(bootloader.out, HasSubstr("to do: run the update"));
    EXPECT_TRUE(bootloader.records.empty());

    EXPECT_EQ(silent.exit, 1) << silent.out << silent.err;
    EXPECT_THAT(silent.out, HasSubstr("failure  logger: no answer to 5 identity requests; to do: "
                                      "check the cable, that the logger is switched on"));
    EXPECT_THAT(silent.out, HasSubstr("other ports:"));
    EXPECT_THAT(silent.out, Not(HasSubstr("round trip")));

    EXPECT_EQ(json.exit, 0) << json.out << json.err;
    const std::regex object(
        R"re(^\{"port":"[^"]+","finding":"[a-z ]+","status":"(ok|warning|failure)",)re"
        R"re("value":"[^"]*"(,"ms":[0-9]+)?(,"todo":"[^"]*")?\}$)re");
    std::istringstream lines(json.out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_TRUE(std::regex_match(line, object)) << line;
    EXPECT_GT(count, 5);
    EXPECT_THAT(json.out, HasSubstr(R"("finding":"round trip","status":"ok")"));
}

// Another program with the port open, one that locks it (flock) and one that only reads it
// without a lock (cat), which would take the logger's replies: it is named by its process, the
// advice is that program and not the cable, and nothing is sent beside it.
TEST_F(CheckEndToEnd, APortOpenInAnotherProgram) {
    const struct {
        std::string program;
        std::vector<std::string> argsBeforePort, argsAfterPort;
        std::string says;
    } cases[] = {
        {"/usr/bin/flock",
         {"-x"},
         {"sleep", "20"},
         "failure  holder: another program holds the port: "},
        {"/bin/cat", {}, {}, "failure  holder: another program has the port open: process "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        Sim& sim = StartSim({"--preset", "3"});
        std::vector<std::string> args = c.argsBeforePort;
        args.push_back(sim.line);
        args.insert(args.end(), c.argsAfterPort.begin(), c.argsAfterPort.end());
        ChildProcess holder(c.program, args, {}, "", "");
        // The holder takes the port as it starts; give it the moment to.
        Scenario probe;
        for (int i = 0; i < 100; ++i) {
            probe = RunCli({"check", "--port", sim.line});
            if (probe.out.find("holder: another") != std::string::npos)
                break;
            ::usleep(20000);
        }
        holder.Signal(SIGTERM);
        holder.Wait(2000);
        EXPECT_EQ(probe.exit, 1) << probe.out;
        EXPECT_THAT(probe.out, HasSubstr(c.says));
        EXPECT_THAT(probe.out,
                    HasSubstr("(" + std::filesystem::path(c.program).filename().string() + ")"));
        EXPECT_THAT(probe.out, HasSubstr("to do: close that program"));
        EXPECT_THAT(probe.out, Not(HasSubstr("cable")));
        EXPECT_THAT(probe.out, Not(HasSubstr("logger:")));
    }
}

// Names that lead to no serial port: each is named for what it is, with advice of its own and
// none about the adapter, and nothing is opened (a FIFO's open would wait for a writer).
TEST_F(CheckEndToEnd, NamesThatAreNoSerialPort) {
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    std::ofstream(Path("file")) << "not a port\n";
    const std::string nameIt = "to do: name the serial port of the logger's adapter";
    const std::string noTerminal = " is not a serial port but a character device that is not "
                                   "a terminal";
    const struct {
        std::string port;
        std::vector<std::string> says;
    } cases[] = {
        {dir_, {"failure  device: " + dir_ + " is not a serial port but a directory", nameIt}},
        {"/dev/null", {"failure  device: /dev/null" + noTerminal, nameIt}},
        {"/dev/zero", {"failure  device: /dev/zero" + noTerminal, nameIt}},
        {Path("fifo"), {" is not a serial port but a FIFO (a named pipe)", nameIt}},
        {Path("file"), {" is not a serial port but a regular file", nameIt}},
        {"tty",
         {"failure  device: tty (/dev/tty) is the terminal this program runs in, not a serial "
          "port",
          nameIt}},
        {"/dev/tty", {"failure  device: /dev/tty is the terminal this program runs in"}},
        {"ttyKLXNOPE",
         {"failure  port: the port ttyKLXNOPE (/dev/ttyKLXNOPE) is not there",
          "check the name and that the adapter is plugged in"}},
        {"tcp://127.0.0.1:9",
         {"failure  port: cannot open port \"tcp://127.0.0.1:9\": no transport is known for "
          "this kind of port name",
          "socket://HOST:PORT or rfc2217://HOST:PORT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        const Scenario s = RunCli({"check", "--port", c.port});
        EXPECT_EQ(s.exit, 1) << s.out << s.err;
        for (const std::string& text : c.says)
            EXPECT_THAT(s.out, HasSubstr(text));
        for (const std::string& text : {"unplug", "logger:", "permission:", "is there"})
            EXPECT_THAT(s.out, Not(HasSubstr(text)));
    }
    // The scheme nobody knows gets the words an update gives it.
    const Scenario update = RunCli({"update", "--yes", "--port", "tcp://127.0.0.1:9"});
    EXPECT_EQ(update.exit, 10);
    EXPECT_THAT(update.err, HasSubstr("cannot open port \"tcp://127.0.0.1:9\": no transport is "
                                      "known for this kind of port name"));
}

// A device server that sends without end: the check ends within its bounds with the reason an
// update gives, not a lost connection.
TEST_F(CheckEndToEnd, ADeviceServerThatFloods) {
    HostileDeviceServer server(Hostility::FloodData, false);
    const std::string url = server.Url("socket");
    const Scenario s = RunCli({"check", "--port", url});
    EXPECT_EQ(s.exit, 1) << s.out << s.err;
    EXPECT_THAT(s.out, HasSubstr("failure  connection: network port \"" + url +
                                 "\" failed in PurgeComm (clearing the port): the device server "
                                 "sends without pause, more than clearing the port may drop; "
                                 "to do: a logger sends only when asked"));
    EXPECT_THAT(s.out, Not(HasSubstr("connection was lost")));
}

// A user without the port's group: the owner, the group and the fix are named, nothing is sent.
TEST_F(CheckEndToEnd, APortThisUserMayNotOpen) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the check as another user (setpriv)";
    if (::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "setpriv is not installed";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user \"nobody\" to run the check as";
    Sim& sim = StartSim({"--preset", "3"});
    // The pseudo-terminal belongs to root and the group tty; nobody is in neither.
    const std::string out = Path("denied.out");
    ChildProcess cli("/usr/bin/setpriv",
                     {"--reuid=" + std::to_string(nobody->pw_uid),
                      "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", KLX_CLI_PATH,
                      "check", "--port", sim.line},
                     {"XDG_CONFIG_HOME=" + Path("normal")}, out, Path("denied.err"));
    const int exit = cli.Wait(20000);
    const std::string text = ReadFileText(out);
    if (exit == 127 || text.empty())
        GTEST_SKIP() << "the tool cannot be run as nobody here: "
                     << ReadFileText(Path("denied.err"));
    EXPECT_EQ(exit, 1) << text;
    EXPECT_THAT(text, HasSubstr("failure  permission: this user may not open the port: "));
    EXPECT_THAT(text, HasSubstr("belongs to user root"));
    EXPECT_THAT(text, HasSubstr("group that owns the port"));
    EXPECT_THAT(text, Not(HasSubstr("logger:")));
}

// The simulator's own listener with a round trip (no held reply) and with a packing delay (held,
// the device server's setting named); ser2net set up as advised and with its defaults.
TEST_F(CheckEndToEnd, NetworkPorts) {
    struct NetCase {
        const char* name;
        std::string port;
        int exit;
        std::vector<std::string> says;
        std::vector<std::string> never;
        // A held reply, if one is named, is named this much late at most: on a machine busy with
        // other work a real-time exchange may come a few milliseconds late now and then, but
        // never by the whole round trip modelled or the ser2net defaults' delay.
        std::optional<int> maxLateMs = std::nullopt;
    };
    Sim& roundTrip =
        StartSim({"--preset", "3", "--baud", "9600", "--listen", "rfc2217:0", "--rtt-ms", "40"});
    Sim& packing =
        StartSim({"--preset", "3", "--baud", "9600", "--listen", "tcp:0", "--hold-ms", "30"});
    Sim& behindAdvised = StartSim({"--preset", "3", "--baud", "9600"});
    Sim& behindDefaults = StartSim({"--preset", "3", "--baud", "9600"});
    servers_.push_back(std::make_unique<Ser2NetServer>(KLX_SER2NET_PATH, dir_, behindAdvised.line,
                                                       Ser2NetAccepter::Rfc2217));
    servers_.push_back(std::make_unique<Ser2NetServer>(KLX_SER2NET_PATH, dir_, behindDefaults.line,
                                                       Ser2NetAccepter::Rfc2217,
                                                       Ser2NetForwarding::Defaults));
    for (const auto& server : servers_)
        ASSERT_TRUE(server->Started()) << server->Log();

    const std::vector<NetCase> cases = {
        {"modelled round trip",
         Listener(roundTrip, "rfc2217"),
         0,
         {"ok       connection: connected to 127.0.0.1:", "network round trip ",
          "ok       line setting: the device server confirmed baud rate 9600",
          "ok       logger: the logger answers", "held reply: "},
         {"failure"},
         15},
        {"packing delay",
         Listener(packing, "socket"),
         0,
         {"ok       logger: the logger answers", "warning  held reply: replies arrive ",
          "packing delay", "chardelay: false", "tcp(nodelay)"},
         {"failure", "line setting"}},
        {"ser2net as advised",
         servers_[0]->Url(),
         0,
         {"ok       line setting: the device server confirmed 8 data bits",
          "ok       logger: the logger answers", "held reply: "},
         {"failure"},
         12},
        {"ser2net's defaults",
         servers_[1]->Url(),
         0,
         {"ok       logger: the logger answers", "warning  held reply:", "chardelay: false"},
         {"failure"}},
    };
    for (const NetCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Scenario s = RunCli({"check", "--port", c.port});
        EXPECT_EQ(s.exit, c.exit) << s.out << s.err;
        for (const std::string& text : c.says)
            EXPECT_THAT(s.out, HasSubstr(text));
        for (const std::string& text : c.never)
            EXPECT_THAT(s.out, Not(HasSubstr(text)));
        std::smatch late;
        if (c.maxLateMs && std::regex_search(s.out, late, std::regex("replies arrive (\\d+) ms")))
            EXPECT_LE(std::stoi(late[1]), *c.maxLateMs) << s.out;
    }
}

// Usage errors end with status 2 before anything is opened.
TEST_F(CheckEndToEnd, UsageErrors) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check", "--all", "--port", "/dev/null"},
          {"check", "--port", ""},
          {"check", "--port", "/dev/ttyS0", "--port", "/dev/ttyS0"},
          {"check", "--bogus"}}) {
        const Scenario s = RunCli(args);
        EXPECT_EQ(s.exit, 2) << args.back() << ": " << s.err;
        EXPECT_TRUE(s.out.empty()) << s.out;
    }
}

} // namespace
} // namespace klx::test
