// klx56-cli against the simulated logger on the network, in real time and on the loopback
// address only: served by klx56-sim --listen itself, and by a real device server (ser2net) in
// front of the simulator's pseudo-terminal. Every update must program the whole image byte for
// byte; broken connections and names that are no ports must end with the right status, soon.

#include "tests/cli/EndToEnd.h"
#include "tests/link/LoopbackServer.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/Ser2NetServer.h"

#include "firmware/Catalogue.h"

#include <gmock/gmock.h>

#include <chrono>
#include <ctime>
#include <deque>
#include <regex>
#include <set>
#include <thread>

namespace klx::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const Catalogue kBuiltIn;

std::vector<std::string> ImageRecords(int32_t slot) {
    std::vector<std::string> records;
    for (int32_t i = 0; i < kBuiltIn.LastLine(slot); ++i)
        records.push_back(kBuiltIn.Line(slot, i));
    return records;
}

// Whether the simulator holds the whole image of slot (or its first records), in order; says
// where it differs if not.
::testing::AssertionResult HoldsWholeImage(const std::vector<std::string>& records, int32_t slot,
                                           size_t first = SIZE_MAX) {
    auto image = ImageRecords(slot);
    if (first < image.size())
        image.resize(first);
    if (records == image)
        return ::testing::AssertionSuccess();
    size_t same = 0;
    while (same < records.size() && same < image.size() && records[same] == image[same])
        ++same;
    return ::testing::AssertionFailure()
           << "the logger holds " << records.size() << " of " << image.size()
           << " records, the first " << same << " as in the image";
}

bool HasReportLine(const std::string& out, const std::string& pattern) {
    return std::regex_search(out, std::regex("-> " + pattern + "\n"));
}

std::string SuccessText(int32_t slot) {
    const FirmwareHeader h = kBuiltIn.Header(slot);
    char text[64];
    std::snprintf(text, sizeof text, "Update KLX56 V%d.%.2d succesfully completed.", h.versionHigh,
                  h.versionLow);
    return text;
}

// The port number at the end of what the simulator prints for a listener ("...:PORT").
int ListenedPort(const std::string& line) {
    std::smatch m;
    if (!std::regex_search(line, m, std::regex("(\\d+)\\s*$")))
        return 0;
    return std::stoi(m[1]);
}

// Milliseconds since local midnight, as the tool's trace stamps its lines ("hh:mm:ss.mmm").
int64_t LocalMsOfDay() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&t, &local);
    const int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + ms;
}

int64_t TraceMsOfDay(const std::string& line) {
    int h = 0, m = 0, s = 0, ms = 0;
    if (std::sscanf(line.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms) != 4)
        return -1;
    return ((h * 60 + m) * 60 + s) * 1000 + ms;
}

class NetworkEndToEnd : public EndToEnd {
protected:
    struct Sim {
        std::unique_ptr<ChildProcess> process;
        std::string prefix;
        std::string line; // the first line it printed: the pseudo-terminal or the listener
        std::vector<std::string> records;

        // rfc2217:// or socket:// on the port the simulator listens on.
        std::string Url(const std::string& scheme, const std::string& host = "127.0.0.1") const {
            return scheme + "://" + host + ":" + std::to_string(ListenedPort(line));
        }
    };

    struct Cli {
        std::unique_ptr<ChildProcess> process;
        std::string prefix;
        std::chrono::steady_clock::time_point started;
        bool ended = false;
        int64_t endedMsOfDay = -1;
        double seconds = 0;
        Scenario result; // exit, out, err (and trace when asked for)
    };

    // Starts klx56-sim with args; its data records go to a file that Stop reads.
    Sim& StartSim(std::vector<std::string> args) {
        auto& sim = sims_.emplace_back();
        sim.prefix = Path("sim" + std::to_string(counter_++));
        args.insert(args.end(), {"--records-out", sim.prefix + ".records"});
        sim.process = std::make_unique<ChildProcess>(KLX_SIM_PATH, args, std::vector<std::string>{},
                                                     "", sim.prefix + ".err", true);
        sim.line = sim.process->FirstLine();
        EXPECT_FALSE(sim.line.empty()) << ReadFileText(sim.prefix + ".err");
        return sim;
    }

    // ser2net in front of a simulator's pseudo-terminal.
    Ser2NetServer& StartSer2Net(const Sim& sim, Ser2NetAccepter accepter) {
        auto& server = *servers_.emplace_back(
            std::make_unique<Ser2NetServer>(KLX_SER2NET_PATH, dir_, sim.line, accepter));
        EXPECT_TRUE(server.Started()) << "ser2net did not listen:\n" << server.Log();
        return server;
    }

    Cli& Launch(std::vector<std::string> args, bool internal = false, bool trace = false) {
        auto& cli = clis_.emplace_back();
        cli.prefix = Path("cli" + std::to_string(counter_++));
        if (trace)
            args.insert(args.end(), {"--trace", cli.prefix + ".trace"});
        cli.result.traceFile = trace;
        cli.started = std::chrono::steady_clock::now();
        cli.process = std::make_unique<ChildProcess>(
            KLX_CLI_PATH, args,
            std::vector<std::string>{"XDG_CONFIG_HOME=" + Path(internal ? "internal" : "normal")},
            cli.prefix + ".out", cli.prefix + ".err");
        return cli;
    }

    // Waits for every tool started and not yet waited for, all at once, so that each one's end
    // is taken when it comes, whatever the others do.
    void FinishAll(int timeoutMs = 60000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (bool waiting = true; waiting;) {
            waiting = false;
            for (Cli& cli : clis_) {
                if (cli.ended)
                    continue;
                cli.result.exit = cli.process->Wait(0);
                if (cli.result.exit == -1 && std::chrono::steady_clock::now() < deadline) {
                    waiting = true;
                    continue;
                }
                cli.ended = true;
                cli.endedMsOfDay = LocalMsOfDay();
                cli.seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - cli.started)
                        .count();
                EXPECT_NE(cli.result.exit, -1) << "klx56-cli did not end in time";
                cli.result.out = ReadFileText(cli.prefix + ".out");
                cli.result.err = ReadFileText(cli.prefix + ".err");
                if (cli.result.traceFile)
                    cli.result.trace = ReadLines(cli.prefix + ".trace");
            }
            if (waiting)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Stops the simulator and reads what it was programmed with.
    void Stop(Sim& sim) {
        sim.process->Signal(SIGTERM);
        EXPECT_NE(sim.process->Wait(5000), -1) << "klx56-sim did not end";
        sim.records = ReadLines(sim.prefix + ".records");
    }

    std::deque<Sim> sims_;
    std::deque<Cli> clis_;
    std::vector<std::unique_ptr<Ser2NetServer>> servers_;
};

// Both schemes, served by the simulator itself and by ser2net, and IPv6 once: each run programs
// the whole image, reports the round trip it measured and ends with the usual final text.
TEST_F(NetworkEndToEnd, EveryWayToTheLoggerProgramsTheWholeImage) {
    struct Case {
        const char* what;
        int preset;
        std::vector<std::string> simArgs;
        // The port name from the simulator (and the device server in front of it, if any).
        std::function<std::string(Sim&)> port;
    };
    const Case cases[] = {
        {"socket:// to the simulator",
         2,
         {"--listen", "tcp:0"},
         [](Sim& s) { return s.Url("socket"); }},
        {"rfc2217:// to the simulator",
         3,
         {"--listen", "rfc2217:0"},
         [](Sim& s) { return s.Url("rfc2217"); }},
        {"socket:// to the simulator on IPv6",
         4,
         {"--listen", "tcp:0", "--bind", "::1"},
         [](Sim& s) { return s.Url("socket", "[::1]"); }},
        {"rfc2217:// through ser2net",
         5,
         {},
         [this](Sim& s) { return StartSer2Net(s, Ser2NetAccepter::Rfc2217).Url(); }},
        {"socket:// through ser2net",
         6,
         {},
         [this](Sim& s) { return StartSer2Net(s, Ser2NetAccepter::Tcp).Url(); }},
    };
    std::vector<Sim*> sims;
    std::vector<Cli*> clis;
    for (const Case& c : cases) {
        auto args = c.simArgs;
        args.insert(args.begin(), {"--preset", std::to_string(c.preset)});
        sims.push_back(&StartSim(args));
        clis.push_back(&Launch({"update", "--yes", "--port", c.port(*sims.back())}));
    }
    FinishAll();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        Stop(*sims[i]);
        const Scenario& r = clis[i]->result;
        EXPECT_EQ(r.exit, 0) << r.out << r.err;
        EXPECT_TRUE(HoldsWholeImage(sims[i]->records, cases[i].preset));
        EXPECT_EQ(r.Final(), SuccessText(cases[i].preset));
        EXPECT_TRUE(HasReportLine(r.out, "network port, round trip [0-9]+ ms")) << r.out;
    }
}

// ser2net set up as the docs say (kickolduser false): a second client while an update runs, for
// instance someone trying the port, is turned away and the running update goes on to its end.
// Over RFC 2217 the report also says once that ser2net, without modem lines, left DTR/RTS
// unconfirmed.
TEST_F(NetworkEndToEnd, ASecondClientDoesNotCutARunningUpdateOff) {
    Sim& sim = StartSim({"--preset", "3"});
    Ser2NetServer& server = StartSer2Net(sim, Ser2NetAccepter::Rfc2217);
    Cli& cli = Launch({"update", "--yes", "--port", server.Url()});
    bool programming = false;
    for (int i = 0; i < 1000 && !programming; ++i) {
        programming =
            ReadFileText(cli.prefix + ".out").find("-> Progress 10%") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(programming) << ReadFileText(cli.prefix + ".out");
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(server.Port()));
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::close(fd);
    }
    FinishAll();
    Stop(sim);

    EXPECT_EQ(cli.result.exit, 0) << cli.result.out << cli.result.err;
    EXPECT_TRUE(HoldsWholeImage(sim.records, 3));
    EXPECT_EQ(cli.result.Count("the device server did not confirm DTR/RTS (SET-CONTROL); going on"),
              1)
        << cli.result.out;
}

// Network ports beside a local one in one command: every logger gets its whole image.
TEST_F(NetworkEndToEnd, NetworkPortsBesideALocalPortAllAtOnce) {
    Sim& tcp = StartSim({"--preset", "2", "--listen", "tcp:0"});
    Sim& rfc2217 = StartSim({"--preset", "3", "--listen", "rfc2217:0"});
    Sim& local = StartSim({"--preset", "5"});
    Cli& cli = Launch({"update", "--yes", "--port", tcp.Url("socket"), "--port",
                       rfc2217.Url("rfc2217"), "--port", local.line});
    FinishAll();
    for (Sim* sim : {&tcp, &rfc2217, &local})
        Stop(*sim);

    EXPECT_EQ(cli.result.exit, 0) << cli.result.out << cli.result.err;
    EXPECT_TRUE(HoldsWholeImage(tcp.records, 2));
    EXPECT_TRUE(HoldsWholeImage(rfc2217.records, 3));
    EXPECT_TRUE(HoldsWholeImage(local.records, 5));
    for (const std::string& port : {tcp.Url("socket"), rfc2217.Url("rfc2217"), local.line})
        EXPECT_THAT(cli.result.out, HasSubstr(port + ": ")) << port;
}

// The technicians' read of a logger's identity works over RFC 2217 as over a serial port.
TEST_F(NetworkEndToEnd, InfoOverRfc2217) {
    Sim& sim = StartSim({"--preset", "5", "--listen", "rfc2217:0"});
    Cli& cli = Launch({"info", "--port", sim.Url("rfc2217")}, true);
    FinishAll();
    Stop(sim);

    EXPECT_EQ(cli.result.exit, 70) << cli.result.out << cli.result.err;
    EXPECT_EQ(cli.result.Final(), "Only read update info!");
    EXPECT_TRUE(cli.result.Has("Check KLX56 V1.69 BL3.0")) << cli.result.out;
    EXPECT_TRUE(sim.records.empty());
}

// A control line of the trace: the seconds since the run began in nine columns, "!", the event.
const std::regex kControlLine("^ *[0-9]+\\.[0-9]{3} ! ([a-z]+)( .*)?$");

// The trace's data lines without their time of day, and the names of its control events.
struct SplitTrace {
    std::vector<std::string> data;
    std::set<std::string> events;
};

SplitTrace Split(const std::vector<std::string>& trace) {
    SplitTrace split;
    std::smatch m;
    for (const std::string& line : trace) {
        if (line.rfind("====", 0) == 0)
            continue;
        if (line.size() >= 9 && line.compare(9, 3, " ! ") == 0) {
            EXPECT_TRUE(std::regex_match(line, m, kControlLine)) << line;
            split.events.insert(m[1]);
            continue;
        }
        EXPECT_TRUE(std::regex_match(line, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} [<>] "
                                                      "(frame|line ) .*")))
            << line;
        split.data.push_back(line.substr(13));
    }
    return split;
}

// The control trace of a whole update over a pseudo-terminal and over RFC 2217 (one identity
// query left unanswered, so that a read meets its deadline and the link tries again), and of a
// connection that breaks: every kind of control event is there, and the data lines are the ones
// the trace wrote before it had control events, kept from a run of that version.
TEST_F(NetworkEndToEnd, ControlTraceHoldsEveryEventBesideTheUnchangedDataLines) {
    const std::vector<std::string> simArgs = {"--preset", "1", "--no-reply", "identity:1"};
    Sim& pty = StartSim(simArgs);
    std::vector<std::string> networkArgs = simArgs;
    networkArgs.insert(networkArgs.end(), {"--listen", "rfc2217:0"});
    Sim& rfc2217 = StartSim(networkArgs);
    Sim& drops = StartSim({"--preset", "4", "--listen", "rfc2217:0", "--drop-after-records", "5"});
    Cli& overPty = Launch({"update", "--yes", "--port", pty.line}, false, true);
    Cli& overNetwork = Launch({"update", "--yes", "--port", rfc2217.Url("rfc2217")}, false, true);
    Cli& dropped = Launch({"update", "--yes", "--port", drops.Url("rfc2217")}, false, true);
    FinishAll();
    for (Sim& sim : sims_)
        Stop(sim);

    const std::vector<std::string> before =
        ReadLines(std::string(KLX_SOURCE_DIR) +
                  "/tests/cli/traces/update-preset1-identity-unanswered-once.wire");
    ASSERT_FALSE(before.empty());
    const struct {
        const char* what;
        const Cli& cli;
        std::set<std::string> events;
    } cases[] = {
        {"pseudo-terminal",
         overPty,
         {"open", "line", "modem", "purge", "deadline", "retry", "close"}},
        {"rfc2217",
         overNetwork,
         {"open", "connect", "telnet", "comport", "modem", "purge", "deadline", "retry", "close"}},
    };
    std::set<std::string> seen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.cli.result.exit, 0) << c.cli.result.out << c.cli.result.err;
        const SplitTrace trace = Split(c.cli.result.trace);
        EXPECT_EQ(trace.events, c.events);
        EXPECT_EQ(trace.data, before);
        seen.insert(trace.events.begin(), trace.events.end());
    }
    const SplitTrace broken = Split(dropped.result.trace);
    EXPECT_EQ(dropped.result.exit, 11) << dropped.result.out;
    EXPECT_TRUE(broken.events.count("lost")) << dropped.result.out;
    seen.insert(broken.events.begin(), broken.events.end());
    // Every kind that docs/trace.md describes.
    EXPECT_EQ(seen, (std::set<std::string>{"open", "connect", "line", "comport", "modem", "purge",
                                           "deadline", "telnet", "lost", "close", "retry"}));
}

// A connection that breaks, a server that never answers, closes at once or mixes malformed
// Telnet into its answers, a port nobody listens on: each run ends with the status its failure
// has, soon, and repeats only where the failure calls for them.
TEST_F(NetworkEndToEnd, BrokenConnectionsEndSoonWithTheirStatus) {
    Sim& dropsTcp = StartSim({"--preset", "4", "--listen", "tcp:0", "--drop-after-records", "20"});
    Sim& dropsRfc2217 =
        StartSim({"--preset", "4", "--listen", "rfc2217:0", "--drop-after-records", "20"});
    Sim& silent = StartSim({"--preset", "4", "--listen", "tcp:0", "--silent"});
    Sim& closes = StartSim({"--preset", "4", "--listen", "tcp:0", "--close-at-once"});
    Sim& closesRfc2217 = StartSim({"--preset", "4", "--listen", "rfc2217:0", "--close-at-once"});
    Sim& garbage = StartSim({"--preset", "4", "--listen", "rfc2217:0", "--telnet-garbage"});
    const std::string refusedUrl = "socket://127.0.0.1:" + std::to_string(FreeLoopbackPort());

    Cli& droppedTcp = Launch({"update", "--yes", "--port", dropsTcp.Url("socket")}, false, true);
    Cli& droppedRfc2217 =
        Launch({"update", "--yes", "--port", dropsRfc2217.Url("rfc2217")}, false, true);
    // A server that takes the connection and says nothing: for socket:// the logger seems
    // silent; for rfc2217:// the negotiation never completes.
    Cli& neverAnswered =
        Launch({"update", "--yes", "--max-restarts", "0", "--port", silent.Url("socket")});
    Cli& neverNegotiated =
        Launch({"update", "--yes", "--max-restarts", "0", "--port", silent.Url("rfc2217")});
    Cli& closedTcp = Launch({"update", "--yes", "--port", closes.Url("socket")});
    Cli& closedRfc2217 = Launch({"update", "--yes", "--port", closesRfc2217.Url("rfc2217")});
    Cli& garbled = Launch({"update", "--yes", "--port", garbage.Url("rfc2217")});
    Cli& refused = Launch({"update", "--yes", "--port", refusedUrl});
    FinishAll();
    for (Sim& sim : sims_)
        Stop(sim);

    const std::string ioFailure = "Aborted because error when reading/writing to serial port!";
    const std::string repeat = "Repeat update because communication error!";
    for (Cli* dropped : {&droppedTcp, &droppedRfc2217}) {
        const Scenario& r = dropped->result;
        EXPECT_EQ(r.exit, 11) << r.out << r.err;
        EXPECT_EQ(r.Final(), ioFailure);
        EXPECT_FALSE(r.Has(repeat)) << r.out;
        // The drop was noticed at once: the run ended soon after the last line it sent.
        int64_t lastSent = -1;
        for (const auto& line : r.trace)
            if (line.find(" > ") != std::string::npos)
                lastSent = TraceMsOfDay(line);
        ASSERT_GE(lastSent, 0) << "no trace";
        const int64_t ms = (dropped->endedMsOfDay - lastSent + 86400000) % 86400000;
        EXPECT_LT(ms, 3000) << r.out;
    }
    // The record the connection dropped at arrived, unanswered; the ones before it whole.
    for (Sim* sim : {&dropsTcp, &dropsRfc2217}) {
        ASSERT_EQ(sim->records.size(), 21u);
        EXPECT_TRUE(HoldsWholeImage({sim->records.begin(), sim->records.begin() + 20}, 4, 20));
    }

    // --max-restarts 0: the repeat is announced and refused at once.
    EXPECT_EQ(neverAnswered.result.exit, 30) << neverAnswered.result.out;
    EXPECT_EQ(neverAnswered.result.Count(repeat), 1);
    EXPECT_EQ(neverNegotiated.result.exit, 10) << neverNegotiated.result.out;
    EXPECT_THAT(neverNegotiated.result.err,
                HasSubstr("did not complete the serial port negotiation in time"));

    // A server that closes as soon as it has taken the connection (as a device server does when
    // another client holds its port) refuses the port: the same status and words on both
    // schemes, whichever way the close meets the client.
    const std::pair<Cli*, std::string> closedPorts[] = {
        {&closedTcp, closes.Url("socket")}, {&closedRfc2217, closesRfc2217.Url("rfc2217")}};
    for (const auto& [closed, port] : closedPorts) {
        EXPECT_EQ(closed->result.exit, 10) << closed->result.out;
        EXPECT_THAT(closed->result.err,
                    HasSubstr("cannot open network port \"" + port +
                              "\": the device server closed the connection before the port was "
                              "open (is another client using it?)"));
    }

    // Malformed Telnet around the answers is skipped: the data between it is whole.
    EXPECT_EQ(garbled.result.exit, 0) << garbled.result.out << garbled.result.err;
    EXPECT_TRUE(HoldsWholeImage(garbage.records, 4));

    EXPECT_EQ(refused.result.exit, 10) << refused.result.out;
    EXPECT_LT(refused.seconds, 2.0);
    EXPECT_EQ(refused.result.Final(),
              "Aborted because serial port \"" + refusedUrl + "\" is not ready!");
    EXPECT_THAT(refused.result.err, HasSubstr("Connection refused"));
    for (Cli* cli : {&closedTcp, &closedRfc2217, &refused})
        EXPECT_FALSE(cli->result.Has(repeat)) << cli->result.out;
}

// Names that are no network port are refused before anything is sent.
TEST_F(NetworkEndToEnd, NamesThatAreNoPortsAreRefusedBeforeAnythingIsSent) {
    Sim& sim = StartSim(
        {"--preset", "2", "--listen", "tcp:0", "--transcript-out", Path("names.transcript")});
    const std::string port = std::to_string(ListenedPort(sim.line));
    const struct {
        std::string name;
        const char* reason;
    } cases[] = {
        {"socket://127.0.0.1", "no port number in the network address"},
        {"RFC2217://127.0.0.1:", "no port number in the network address"},
        {"socket://127.0.0.1:0", "port number out of range"},
        {"socket://127.0.0.1:65536", "port number out of range"},
        {"socket://:" + port, "no host name in the network address"},
        {"socket://127.0.0.1:" + port + "/x", "not a network address of the form HOST:PORT"},
        {"foo://127.0.0.1:" + port, "no transport is known for this kind of port name"},
    };
    for (const auto& c : cases)
        Launch({"update", "--yes", "--port", c.name});
    FinishAll(20000);
    Stop(sim);

    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Scenario& r = clis_[i].result;
        EXPECT_EQ(r.exit, 10) << r.out << r.err;
        EXPECT_EQ(r.Final(), "Aborted because serial port \"" + cases[i].name + "\" is not ready!");
        EXPECT_THAT(r.err, HasSubstr(cases[i].reason));
    }
    EXPECT_THAT(ReadFileText(Path("names.transcript")), Not(HasSubstr("client connected")));
}

} // namespace
} // namespace klx::test

namespace klx::test {
namespace {

// A device server whose serial port has a loopback plug: everything sent comes back. Listens on
// 127.0.0.1 only, takes one client, and ends by itself after 64 KiB or 20 s.
TEST_F(NetworkEndToEnd, ALineThatEchoesIsNoLoggerAndIsNamed) {
    LoopbackServer server;
    std::jthread echo([&server](std::stop_token stop) {
        LoopbackConnection client = server.Accept(5000);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        size_t total = 0;
        while (client.IsOpen() && !stop.stop_requested() && total < 65536 &&
               std::chrono::steady_clock::now() < end) {
            const std::vector<uint8_t> bytes = client.Receive(1, 100);
            if (bytes.empty())
                continue;
            total += bytes.size();
            try {
                client.Send(bytes);
            } catch (const std::exception&) {
                break; // the updater has closed
            }
        }
    });
    Cli& looped =
        Launch({"update", "--yes", "--max-restarts", "0", "--port", server.Name("socket")});
    FinishAll();
    echo.request_stop();

    const Scenario& r = looped.result;
    EXPECT_EQ(r.exit, 30) << r.out << r.err;
    EXPECT_TRUE(HasReportLine(r.out, "the line echoes what is sent: no logger answered .*"))
        << r.out;
    // Its own request is never taken for the logger's answer.
    EXPECT_FALSE(r.Has("Class 0 [?]")) << r.out;
    EXPECT_FALSE(r.Has("no update is available")) << r.out;
}

} // namespace
} // namespace klx::test
