// klx56-sim --listen as a program, in real time, against a small scripted client on the
// loopback: the raw and the Telnet server, and every fault of the network it plays.
#include "SimProcess.h"
#include "sim/TelnetServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace klx::sim::test {
namespace {

using namespace telnet;

// DCD, DSR and CTS: the lines an access server with the logger attached reports.
constexpr uint8_t kModemState = 0xB0;

// A client of the simulator's listener, given the port name the simulator printed.
class NetClient {
public:
    explicit NetClient(const std::string& portName) {
        const auto scheme = portName.find("://");
        const auto colon = portName.rfind(':');
        if (scheme == std::string::npos || colon <= scheme + 3)
            return;
        std::string host = portName.substr(scheme + 3, colon - scheme - 3);
        const int port = std::stoi(portName.substr(colon + 1));
        sockaddr_storage address{};
        socklen_t length = 0;
        int family = AF_INET;
        if (host.front() == '[') {
            // Strips the brackets, so "[::1]" becomes "::1".
            host = host.substr(1, host.size() - 2);
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = family = AF_INET6;
            v6->sin6_port = htons(static_cast<uint16_t>(port));
            inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr);
            length = sizeof *v6;
        } else {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_port = htons(static_cast<uint16_t>(port));
            inet_pton(AF_INET, host.c_str(), &v4->sin_addr);
            length = sizeof *v4;
        }
        // SOCK_CLOEXEC closes the socket in any program this process later execs, so a started
        // simulator does not inherit the client's end.
        fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
            close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0) {
            const int one = 1;
            // Turns off Nagle's algorithm so small frames leave at once; otherwise batching would
            // distort the timings the tests measure.
            setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
    }
    ~NetClient() { Close(); }
    NetClient(const NetClient&) = delete;
    NetClient& operator=(const NetClient&) = delete;

    bool Connected() const { return fd_ >= 0; }
    void Close() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    // Leaves with a reset instead of an orderly close, as a client whose computer fails does.
    void Reset() {
        // Linger on with a zero time makes close send a reset instead of a FIN.
        const linger abort{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        Close();
    }
    void Send(const Bytes& bytes) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE; the whole
        // buffer must go in one call.
        ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    void Send(const std::string& line) { Send(Bytes(line.begin(), line.end())); }

    // Reads until done(all read so far) holds, the time-out passes or the server closes; each
    // read is kept apart in Reads().
    Bytes ReadUntil(const std::function<bool(const Bytes&)>& done, int timeoutMs) {
        // reads_ is cleared on every call, so Reads() describes only the last read. closed_ is
        // sticky: once the server has closed, later calls return at once.
        Bytes got;
        reads_.clear();
        const auto start = SteadyClock::now();
        while (!done(got) && !closed_) {
            // The poll timeout is recomputed from the time left, so several reads together never
            // exceed timeoutMs.
            const int64_t left = timeoutMs - ElapsedMs(start);
            if (left <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            // 0 means timed out and negative means an error; both end the read with what has
            // arrived so far.
            if (poll(&p, 1, static_cast<int>(left)) <= 0)
                break;
            uint8_t buf[1024];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            // 0 is an orderly close; an error is treated the same way.
            if (n <= 0) {
                closed_ = true;
                break;
            }
            got.insert(got.end(), buf, buf + n);
            reads_.emplace_back(buf, buf + n);
        }
        return got;
    }
    Bytes Read(size_t expect, int timeoutMs) {
        // Can return more than expect bytes when one recv brings more.
        return ReadUntil([&](const Bytes& got) { return got.size() >= expect; }, timeoutMs);
    }
    // Everything that comes within the time.
    Bytes ReadFor(int ms) {
        // The condition never holds, so this reads for the full time unless the server closes
        // first.
        return ReadUntil([](const Bytes&) { return false; }, ms);
    }
    bool Closed() const { return closed_; }
    const std::vector<Bytes>& Reads() const { return reads_; }

private:
    int fd_ = -1;
    bool closed_ = false;
    std::vector<Bytes> reads_;
};

// What a Telnet client makes of the server's bytes: the data, and each command or
// subnegotiation (undoubled, from IAC on) apart.
struct TelnetRead {
    Bytes data;
    std::vector<Bytes> commands;
};

// IAC IAC gives one 0xFF of data. IAC WILL, WONT, DO or DONT plus an option gives a 3-byte
// command, and any other IAC x gives a 2-byte one. A subnegotiation runs to the next undoubled IAC
// and is always closed with IAC SE, even if it was cut off at the end. A lone IAC at the very end
// is dropped.
TelnetRead ParseTelnet(const Bytes& raw) {
    TelnetRead read;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != kIac) {
            read.data.push_back(raw[i]);
        } else if (i + 1 < raw.size() && raw[i + 1] == kIac) {
            read.data.push_back(kIac);
            ++i;
        } else if (i + 1 < raw.size() && raw[i + 1] == kSb) {
            Bytes sub = {kIac, kSb};
            for (i += 2; i < raw.size(); ++i) {
                if (raw[i] == kIac && i + 1 < raw.size() && raw[i + 1] == kIac)
                    sub.push_back(raw[++i]);
                else if (raw[i] == kIac)
                    break;
                else
                    sub.push_back(raw[i]);
            }
            sub.insert(sub.end(), {kIac, kSe});
            // Skips the byte after the closing IAC (normally SE); the loop's own ++i then moves
            // past it.
            ++i;
            read.commands.push_back(sub);
        } else if (i + 2 < raw.size() && raw[i + 1] >= kWill && raw[i + 1] <= kDont) {
            read.commands.push_back({raw[i], raw[i + 1], raw[i + 2]});
            i += 2;
        } else if (i + 1 < raw.size()) {
            read.commands.push_back({raw[i], raw[i + 1]});
            ++i;
        }
    }
    return read;
}

Bytes ComPort(uint8_t command, const Bytes& value) {
    // Built with the server's own encoder, so the test's requests have exactly the server's
    // framing.
    return TelnetServer::Subnegotiation(command, value);
}
// A subnegotiation as ParseTelnet shows it: undoubled.
Bytes Sub(uint8_t command, const Bytes& value) {
    Bytes sub = {kIac, kSb, kOptionComPort, command};
    sub.insert(sub.end(), value.begin(), value.end());
    sub.insert(sub.end(), {kIac, kSe});
    return sub;
}

// Offers and asks for binary and suppress-go-ahead in both directions and offers COM-PORT; the
// 15-byte answer expected at 579 mirrors each of these.
const Bytes kNegotiation = {kIac,          kWill,      kOptionBinary, kIac,       kDo,
                            kOptionBinary, kIac,       kWill,         kOptionSga, kIac,
                            kDo,           kOptionSga, kIac,          kWill,      kOptionComPort};

uint16_t ClassOf(const Bytes& reply) {
    // Anything but an 8-byte frame with a valid CRC gives 0, so a missing or spoiled reply never
    // matches an expected class; otherwise the class is the word in bytes 2 and 3.
    return reply.size() == 8 && CrcValid(reply) ? MakeWord(reply[2], reply[3]) : 0;
}

// The data of a Telnet stream holds a whole frame.
auto HasFrame = [](const Bytes& raw) { return ParseTelnet(raw).data.size() >= 8; };

// Takes the logger of preset 6 into its programming session: bootloader entry, the platform
// and class reads, the start.
void StartProgramming(NetClient& client) {
    // The entry frame's answer is not read. The reply sizes 23, 139 and 13 match the Platform,
    // ClassRead and Start rows of the fault test.
    client.Send(kEntryFrame);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    client.Send(Request(0x20));
    EXPECT_EQ(client.Read(23, 1000).size(), 23u);
    client.Send(Request(0x30, 96));
    EXPECT_EQ(client.Read(139, 1000).size(), 139u);
    client.Send(Request(0x31));
    EXPECT_EQ(client.Read(13, 1000).size(), 13u);
}

TEST(SimNetwork, ServesRawTcpOneClientAtATimeAndKeepsTheLoggersState) {
    // Named with the pid in the test's temp directory so parallel runs do not share a file; the
    // file is removed at the end.
    const std::string records =
        ::testing::TempDir() + "klxsim_net_" + std::to_string(getpid()) + "_records";
    // Port 0 lets the system choose; the simulator prints its port name as the first line, and
    // every client connects to that name.
    SimProcess sim({"--listen", "tcp:0", "--preset", "6", "--records-out", records});
    ASSERT_EQ(sim.FirstLine().rfind("socket://127.0.0.1:", 0), 0u) << sim.FirstLine();
    {
        // Destroyed at the closing brace, which closes the connection before the second client
        // connects.
        NetClient first(sim.FirstLine());
        ASSERT_TRUE(first.Connected());
        first.Send(kWakeFrame);
        first.Send(kIdentityFrame);
        EXPECT_EQ(ClassOf(first.Read(8, 1000)), 26118);
        StartProgramming(first);
        first.Send(DataRecord(0x128, 1));
        EXPECT_EQ(Text(first.Read(139, 1000)), DataRecord(0x128, 1));
    }
    // The next client finds the logger in its programming session, as a reopened port does.
    NetClient second(sim.FirstLine());
    ASSERT_TRUE(second.Connected());
    second.Send(DataRecord(0x129, 2));
    EXPECT_EQ(Text(second.Read(139, 1000)), DataRecord(0x129, 2));

    // A third waits while the second is served, then is served in its turn.
    NetClient third(sim.FirstLine());
    ASSERT_TRUE(third.Connected());
    // The connection is accepted, but nothing is answered for 300 ms while the second client is
    // served; closing the second lets the third's pending frame be answered.
    third.Send(Frame(1));
    EXPECT_TRUE(third.Read(8, 300).empty());
    second.Close();
    EXPECT_EQ(ClassOf(third.Read(8, 1000)), 0xC802);

    int status = -1;
    // The records file must hold both clients' records in order, showing that one logger served
    // both connections.
    ASSERT_TRUE(sim.Stop(status, 3000));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream in(records);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{DataRecord(0x128, 1), DataRecord(0x129, 2)}));
    std::remove(records.c_str());
}

TEST(SimNetwork, ListensOnIpv6LoopbackAndOnePortPerLogger) {
    {
        // Probes whether ::1 can be bound; without IPv6, the IPv6 half of the test is skipped
        // silently.
        const int probe = socket(AF_INET6, SOCK_STREAM, 0);
        sockaddr_in6 loopback{};
        loopback.sin6_family = AF_INET6;
        loopback.sin6_addr = in6addr_loopback;
        const bool ipv6 =
            probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) == 0;
        if (probe >= 0)
            close(probe);
        if (ipv6) {
            SimProcess sim({"--listen", "rfc2217:0", "--bind", "::1"});
            ASSERT_EQ(sim.FirstLine().rfind("rfc2217://[::1]:", 0), 0u) << sim.FirstLine();
            NetClient client(sim.FirstLine());
            ASSERT_TRUE(client.Connected());
            client.Send(kIdentityFrame);
            EXPECT_EQ(ClassOf(ParseTelnet(client.ReadUntil(HasFrame, 1000)).data), 26118);
        }
    }
    // Each logger gets its own port, printed one per line in order; only the second logger has
    // --app-class 0x1234.
    SimProcess sim({"--listen", "tcp:0", "--count", "2", "--logger", "2", "--app-class", "0x1234"});
    const std::string ports[] = {sim.FirstLine(), sim.NextLine()};
    ASSERT_NE(ports[0], ports[1]);
    NetClient first(ports[0]), second(ports[1]);
    ASSERT_TRUE(first.Connected() && second.Connected());
    first.Send(kIdentityFrame);
    second.Send(kIdentityFrame);
    EXPECT_EQ(ClassOf(first.Read(8, 1000)), 26118);
    EXPECT_EQ(ClassOf(second.Read(8, 1000)), 0x1234);
}

// All loggers of one process are served from one loop: each keeps the timing of its own line,
// and one that holds its reply (a slow adapter) holds no other.
TEST(SimNetwork, LoggersOfOneProcessArePacedEachOnItsOwnLine) {
    // Only the third logger has the 250 ms latency.
    SimProcess sim({"--listen", "tcp:0", "--count", "3", "--baud", "9600", "--logger", "3",
                    "--usb-latency-ms", "250"});
    const std::string ports[] = {sim.FirstLine(), sim.NextLine(), sim.NextLine()};
    NetClient first(ports[0]), second(ports[1]), held(ports[2]);
    ASSERT_TRUE(first.Connected() && second.Connected() && held.Connected());
    const auto start = SteadyClock::now();
    held.Send(kIdentityFrame);
    first.Send(kIdentityFrame);
    second.Send(kIdentityFrame);
    // The frame in and the 8 characters of the reply out, 10 bits each at 9600 baud.
    const int64_t wireMs = static_cast<int64_t>(kIdentityFrame.size() + 8) * 10 * 1000 / 9600;
    for (NetClient* client : {&first, &second}) {
        EXPECT_EQ(ClassOf(client->Read(8, 2000)), 26118);
        EXPECT_GE(ElapsedMs(start), wireMs);
    }
    // Only meaningful while the held reply's timer cannot have run out, whatever the load.
    if (ElapsedMs(start) < 200) {
        EXPECT_TRUE(held.ReadFor(1).empty());
    }
    // The held logger answers in the end, but no sooner than its 250 ms latency.
    EXPECT_EQ(ClassOf(held.Read(8, 2000)), 26118);
    EXPECT_GE(ElapsedMs(start), 250);
}

TEST(SimNetwork, Rfc2217AnswersTheNegotiationAndAcknowledgesComPortCommands) {
    SimProcess sim({"--listen", "rfc2217:0"});
    ASSERT_EQ(sim.FirstLine().rfind("rfc2217://127.0.0.1:", 0), 0u) << sim.FirstLine();
    NetClient client(sim.FirstLine());
    ASSERT_TRUE(client.Connected());
    client.Send(kNegotiation);
    // Every WILL is answered with DO and every DO with WILL.
    EXPECT_EQ(client.Read(15, 1000),
              (Bytes{kIac, kDo, kOptionBinary, kIac, kWill, kOptionBinary, kIac, kDo, kOptionSga,
                     kIac, kWill, kOptionSga, kIac, kDo, kOptionComPort}));

    // Expected after every set-control acknowledgement.
    const Bytes modemState = Sub(kNotifyModemState + kServerOffset, {kModemState});
    const struct {
        const char* what;
        Bytes sent;
        std::vector<Bytes> answers;
    } cases[] = {
        {"a baud rate holding 0xFF twice",
         ComPort(kSetBaudRate, {0x00, 0x01, 0xFF, 0xFF}),
         {Sub(101, {0x00, 0x01, 0xFF, 0xFF})}},
        {"the baud rate asked for",
         ComPort(kSetBaudRate, {0, 0, 0, 0}),
         {Sub(101, {0x00, 0x01, 0xFF, 0xFF})}},
        {"data size", ComPort(kSetDataSize, {7}), {Sub(102, {7})}},
        {"data size asked for", ComPort(kSetDataSize, {0}), {Sub(102, {7})}},
        {"parity even", ComPort(kSetParity, {3}), {Sub(103, {3})}},
        {"two stop bits", ComPort(kSetStopSize, {2}), {Sub(104, {2})}},
        {"DTR off, then the modem lines", ComPort(kSetControl, {9}), {Sub(105, {9}), modemState}},
        {"DTR asked for", ComPort(kSetControl, {7}), {Sub(105, {9}), modemState}},
        {"no flow control", ComPort(kSetControl, {1}), {Sub(105, {1}), modemState}},
        {"modem state mask", ComPort(kSetModemStateMask, {0x30}), {Sub(111, {0x30})}},
        {"the mask applies to the notification",
         ComPort(kSetControl, {8}),
         {Sub(105, {8}), Sub(kNotifyModemState + kServerOffset, {kModemState & 0x30})}},
        {"purge both buffers", ComPort(kPurgeData, {3}), {Sub(112, {3})}},
        {"the server's signature",
         ComPort(kSignature, {}),
         {Sub(100, {'k', 'l', 'x', '5', '6', '-', 's', 'i', 'm'})}},
        {"flow control suspended: nothing to answer", ComPort(kFlowControlSuspend, {}), {}},
    };
    // Order matters: the server keeps settings across cases. A query with zero, such as baud 0,
    // data size 0 or DTR query 7, is answered with the value set by the earlier case. After the
    // mask 0x30, the notification carries only kModemState & 0x30.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        client.Send(c.sent);
        // Where nothing is to come, wait a while to see that nothing does.
        const Bytes raw = c.answers.empty()
                              ? client.ReadFor(150)
                              : client.ReadUntil(
                                    [&](const Bytes& got) {
                                        return ParseTelnet(got).commands.size() >= c.answers.size();
                                    },
                                    1000);
        const TelnetRead read = ParseTelnet(raw);
        EXPECT_EQ(read.commands, c.answers);
        // No data bytes may be mixed in with the acknowledgements.
        EXPECT_TRUE(read.data.empty());
    }
}

TEST(SimNetwork, Rfc2217Doubles0xFFInDataBothWays) {
    // An application version of 0xFFFF puts 0xFF into bytes 4 and 5 of the reply, so the server
    // must double them.
    SimProcess sim({"--listen", "rfc2217:0", "--app-version", "0xFFFF"});
    NetClient client(sim.FirstLine());
    ASSERT_TRUE(client.Connected());
    client.Send(kNegotiation);
    client.Read(15, 1000);
    // An identity frame with 0xFF in its (ignored) parameters reaches the logger only undoubled.
    const Bytes request = Frame(1, 0xFF, 0xFF, 0xFF);
    client.Send(TelnetServer::Escape(request.data(), request.size()));
    const Bytes raw = client.ReadUntil(HasFrame, 1000);
    const Bytes reply = ParseTelnet(raw).data;
    ASSERT_EQ(ClassOf(reply), 26118);
    EXPECT_EQ(MakeWord(reply[4], reply[5]), 0xFFFF);
    // The whole stream must be exactly the escaped reply: doubled 0xFF and nothing else.
    EXPECT_EQ(raw, TelnetServer::Escape(reply.data(), reply.size()));
}

TEST(SimNetwork, PurgeDropsWhatTheLoggerSideHolds) {
    // The first two identity replies come late (after the updater's time-out), the third at
    // once.
    SimProcess sim({"--listen", "rfc2217:0", "--late-reply", "identity:2"});
    NetClient client(sim.FirstLine());
    ASSERT_TRUE(client.Connected());
    client.Send(kNegotiation);
    client.Read(15, 1000);

    // Unpurged, the late reply arrives.
    client.Send(kIdentityFrame);
    // Even when late, the reply comes well within 1000 ms.
    EXPECT_EQ(ClassOf(ParseTelnet(client.ReadUntil(HasFrame, 1000)).data), 26118);
    // Purged while it waits, it never does.
    client.Send(kIdentityFrame);
    // Gives the request time to reach the logger, so its late reply is already waiting when the
    // purge arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    client.Send(ComPort(kPurgeData, {1}));
    const TelnetRead purged = ParseTelnet(client.ReadFor(600));
    EXPECT_EQ(purged.commands, std::vector<Bytes>{Sub(112, {1})});
    EXPECT_TRUE(purged.data.empty());
    client.Send(kIdentityFrame);
    // Both late tries are used up, so this one is answered promptly.
    EXPECT_EQ(ClassOf(ParseTelnet(client.ReadUntil(HasFrame, 1000)).data), 26118);
}

// At 300 baud a frame takes the line 267 ms to carry to the logger; a purge meanwhile drops the
// rest of it.
TEST(SimNetwork, PurgeOfTheTransmitBufferDropsWhatHasNotReachedTheLogger) {
    SimProcess sim({"--listen", "rfc2217:0", "--baud", "300"});
    NetClient client(sim.FirstLine());
    ASSERT_TRUE(client.Connected());
    client.Send(kIdentityFrame);
    // Sent right behind the frame, while most of the frame is still crossing the 300-baud line.
    client.Send(ComPort(kPurgeData, {2}));
    const TelnetRead purged = ParseTelnet(client.ReadFor(600));
    EXPECT_EQ(purged.commands, std::vector<Bytes>{Sub(112, {2})});
    EXPECT_TRUE(purged.data.empty()); // the logger got part of a frame and dropped it
    client.Send(kIdentityFrame);
    EXPECT_EQ(ClassOf(ParseTelnet(client.ReadUntil(HasFrame, 1500)).data), 26118);
}

TEST(SimNetwork, DelaysEachDirectionByHalfTheRoundTrip) {
    // Each direction is delayed by 100 ms, so every answer comes at least 200 ms after sending.
    // This covers negotiation, data and COM-PORT commands alike.
    SimProcess sim({"--listen", "rfc2217:0", "--rtt-ms", "200"});
    NetClient client(sim.FirstLine());
    ASSERT_TRUE(client.Connected());
    for (const Bytes& request : {kNegotiation, kIdentityFrame, ComPort(kSetControl, {8})}) {
        const auto start = SteadyClock::now();
        client.Send(request);
        EXPECT_FALSE(client.Read(1, 2000).empty());
        EXPECT_GE(ElapsedMs(start), 200);
        // Drains what is left so the next timing starts with an empty stream.
        client.ReadFor(50);
    }
}

TEST(SimNetwork, SplitsEveryReplyIntoSeveralWrites) {
    SimProcess sim({"--listen", "tcp:0", "--split-replies"});
    NetClient client(sim.FirstLine());
    ASSERT_TRUE(client.Connected());
    // A busy machine may join the pieces on the client's side; all of them at once cannot.
    size_t split = 0;
    for (int i = 0; i < 6; ++i) {
        client.Send(kIdentityFrame);
        EXPECT_EQ(ClassOf(client.Read(8, 1000)), 26118);
        // Counts the exchanges that needed more than one recv to gather the 8 bytes.
        split += client.Reads().size() > 1;
    }
    EXPECT_GT(split, 0u);
}

TEST(SimNetwork, DropsTheConnectionOnceAtTheRecordAfterN) {
    // The second record drops the connection without an answer. Resending it on a new connection
    // succeeds, and the third record is answered too, so the drop happens once and the logger
    // stays in its programming session.
    SimProcess sim({"--listen", "tcp:0", "--preset", "6", "--drop-after-records", "1"});
    {
        NetClient client(sim.FirstLine());
        ASSERT_TRUE(client.Connected());
        StartProgramming(client);
        client.Send(DataRecord(0x128, 1));
        EXPECT_EQ(Text(client.Read(139, 1000)), DataRecord(0x128, 1));
        client.Send(DataRecord(0x129, 2));
        EXPECT_TRUE(client.Read(139, 1000).empty());
        EXPECT_TRUE(client.Closed());
    }
    NetClient again(sim.FirstLine());
    ASSERT_TRUE(again.Connected());
    for (const std::string& record : {DataRecord(0x129, 2), DataRecord(0x12A, 3)}) {
        again.Send(record);
        EXPECT_EQ(Text(again.Read(139, 1000)), record);
    }
}

TEST(SimNetwork, LeavesOutTheAcknowledgementItIsToldTo) {
    const struct {
        const char* option;
        Bytes unanswered, answered, answer;
    } cases[] = {
        {"set-control", ComPort(kSetControl, {8}), ComPort(kPurgeData, {1}), Sub(112, {1})},
        {"purge", ComPort(kPurgeData, {1}), ComPort(kSetControl, {8}), Sub(105, {8})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        SimProcess sim({"--listen", "rfc2217:0", "--no-ack", c.option});
        NetClient client(sim.FirstLine());
        ASSERT_TRUE(client.Connected());
        client.Send(c.unanswered);
        // 300 ms of silence for the left-out acknowledgement, then a different command's answer
        // shows the server still works.
        EXPECT_TRUE(client.ReadFor(300).empty());
        client.Send(c.answered);
        const TelnetRead read =
            ParseTelnet(client.ReadUntil([](const Bytes& raw) { return raw.size() >= 7; }, 1000));
        ASSERT_FALSE(read.commands.empty());
        EXPECT_EQ(read.commands.front(), c.answer);
    }
}

TEST(SimNetwork, SilentAcceptsAndNeverAnswersCloseAtOnceCloses) {
    {
        // The connection is accepted and held open, but even the negotiation gets no answer.
        SimProcess sim({"--listen", "rfc2217:0", "--silent"});
        NetClient client(sim.FirstLine());
        ASSERT_TRUE(client.Connected());
        client.Send(kNegotiation);
        client.Send(kIdentityFrame);
        EXPECT_TRUE(client.ReadFor(400).empty());
        EXPECT_FALSE(client.Closed());
    }
    SimProcess sim({"--listen", "tcp:0", "--close-at-once"});
    // Run twice, to show the listener keeps accepting after each immediate close.
    for (int i = 0; i < 2; ++i) {
        NetClient client(sim.FirstLine());
        ASSERT_TRUE(client.Connected());
        EXPECT_TRUE(client.ReadFor(1000).empty());
        EXPECT_TRUE(client.Closed()) << i;
    }
}

TEST(SimNetwork, TelnetGarbageComesBeforeAndBetweenTheReplies) {
    SimProcess sim({"--listen", "rfc2217:0", "--telnet-garbage"});
    NetClient client(sim.FirstLine());
    ASSERT_TRUE(client.Connected());
    // NOP, GA, a stray SE and DM; a subnegotiation of unknown option 99; then a modem-state
    // notification cut off by the start of another, complete one.
    const Bytes garbage = {
        kIac, kNop,        kIac, kGa, kIac,           kSe, kIac,        kDm,  kIac,
        kSb,  99,          1,    2,   kIac,           kSe, kIac,        kSb,  kOptionComPort,
        107,  kModemState, kIac, kSb, kOptionComPort, 107, kModemState, kIac, kSe};
    EXPECT_EQ(client.Read(garbage.size(), 1000), garbage);
    // Each reply is preceded by one 2-byte command, cycling NOP, GA, DM, so 10 bytes is that
    // command plus the 8-byte frame.
    for (const uint8_t stray : {kNop, kGa, kDm}) {
        client.Send(kIdentityFrame);
        const Bytes raw = client.Read(10, 1000);
        ASSERT_EQ(raw.size(), 10u);
        EXPECT_EQ(raw[0], kIac);
        EXPECT_EQ(raw[1], stray);
        EXPECT_EQ(ClassOf(Bytes(raw.begin() + 2, raw.end())), 26118);
    }
}

TEST(SimNetwork, NotifiesTheModemStateEveryIntervalUnaskedAndAmidTheData) {
    // At 300 baud a reply takes 267 ms to leave the serial line, byte by byte.
    SimProcess sim({"--listen", "rfc2217:0", "--notify-every-ms", "50", "--baud", "300"});
    NetClient client(sim.FirstLine());
    ASSERT_TRUE(client.Connected());
    const TelnetRead unasked = ParseTelnet(client.ReadFor(400));
    // In 400 ms at 50 ms intervals, at least three unasked notifications arrive, all carrying the
    // full modem state and no data.
    EXPECT_GE(unasked.commands.size(), 3u);
    for (const Bytes& command : unasked.commands)
        EXPECT_EQ(command, Sub(kNotifyModemState + kServerOffset, {kModemState}));
    EXPECT_TRUE(unasked.data.empty());

    client.Send(kIdentityFrame);
    const Bytes raw = client.ReadUntil(HasFrame, 2000);
    EXPECT_EQ(ClassOf(ParseTelnet(raw).data), 26118);
    const auto replyStart = std::find(raw.begin(), raw.end(), 0x81);
    ASSERT_NE(replyStart, raw.end());
    // A subnegotiation start after the reply's first byte means a notification arrived while the
    // reply was still crossing the line.
    EXPECT_NE(std::find(replyStart, raw.end(), kSb), raw.end()); // a notification inside it
}

TEST(SimNetwork, AClientThatVanishesNeverHoldsUpTheNext) {
    // With --hangup-after-records 0, the first data record makes the logger hang up.
    SimProcess sim({"--listen", "tcp:0", "--preset", "6", "--hangup-after-records", "0"});
    {
        NetClient gone(sim.FirstLine());
        ASSERT_TRUE(gone.Connected());
        gone.Send(kIdentityFrame);
        // Vanishes with a reset while its identity request may still be in flight.
        gone.Reset();
    }
    NetClient client(sim.FirstLine());
    ASSERT_TRUE(client.Connected());
    client.Send(kIdentityFrame);
    EXPECT_EQ(ClassOf(client.Read(8, 1000)), 26118);
    // The logger's own hang-up closes the connection and ends the simulator, as on a terminal.
    StartProgramming(client);
    client.Send(DataRecord(0x128, 1));
    EXPECT_TRUE(client.Read(139, 1000).empty());
    EXPECT_TRUE(client.Closed());
    int status = -1;
    // The simulator must end on its own, so this waits for it to exit instead of stopping it.
    ASSERT_TRUE(sim.WaitExit(status, 3000));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
} // namespace klx::sim::test
