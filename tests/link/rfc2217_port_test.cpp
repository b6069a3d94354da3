// "rfc2217://" ports against a scripted device server on 127.0.0.1: the negotiation and the
// port's set-up as they go over the wire, acknowledgements missing, data escaped both ways with
// the server's notices kept out of it, purge, and servers that never agree.

#include "link/PortError.h"
#include "link/net/NetError.h"
#include "link/net/Rfc2217Port.h"
#include "tests/link/FakeResolvers.h"
#include "tests/link/LoopbackServer.h"
#include "tests/support/ControlRecorder.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <thread>

namespace klx::test {
namespace {

using namespace telnet;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// These are the five offers the client sends first. The server thread reads exactly
// kOpening.size() bytes before it answers.
const Bytes kOpening{kIac, kWill, kBinary,          kIac, kDo, kBinary,
                     kIac, kWill, kSuppressGoAhead, kIac, kDo, kSuppressGoAhead,
                     kIac, kWill, kComPortOption};
// The server answers DO to each WILL and WILL to each DO, in the same order as kOpening.
const Bytes kAgreement{kIac, kDo, kBinary,          kIac, kWill, kBinary,
                       kIac, kDo, kSuppressGoAhead, kIac, kWill, kSuppressGoAhead,
                       kIac, kDo, kComPortOption};

// RFC 2217 servers answer a COM-PORT command with its code plus 100, so Ack(1, ...) replies to
// command 1. The value bytes follow the code, and the whole payload is wrapped in a COM-PORT
// subnegotiation.
Bytes Ack(uint8_t command, const Bytes& value) {
    Bytes payload{static_cast<uint8_t>(command + 100)};
    for (uint8_t byte : value)
        payload.push_back(byte);
    Bytes out;
    AppendSubnegotiation(kComPortOption, payload, out);
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// These are the set-up commands the client sends for 9600 after the agreement; the server reads
// them all before acknowledging anything.
const Bytes kSetUp = comport::SetUpCommands(9600);

struct Server {
    bool offerEcho = false; // also WILL ECHO, which the client must refuse
    bool ackControl = true; // acknowledge SET-CONTROL (servers without modem lines do not)
    Bytes acks{};           // when given, the acknowledgements sent instead of the right ones
    Bytes before{};         // sent before the acknowledgements: data while the port is opened
};

// Opens the port while a device server plays its side; the test goes on with the connection.
struct Opened {
    // The server is declared before resolver, which reads the server's port, so the listener
    // exists when the resolver is built.
    LoopbackServer server;
    FixedResolver resolver{{LoopbackAddress(server.Port())}};
    std::unique_ptr<Port> port;
    std::error_code why;
    LoopbackConnection device;
    Bytes heard; // everything the server received during the open

    // The server thread is a local jthread, so it is joined when the constructor returns. By then
    // the open has finished and device holds the accepted connection. It is stored through this->
    // because the local thread's name hides the member.
    explicit Opened(Server behaviour = {}, const PortEvents& events = {}) {
        std::jthread device([&] {
            LoopbackConnection c = server.Accept();
            heard = c.Receive(kOpening.size());
            Bytes agreement = kAgreement;
            if (behaviour.offerEcho)
                agreement.insert(agreement.end(), {kIac, kWill, 1});
            c.Send(agreement);
            // With offerEcho, the client's three-byte refusal comes ahead of the set-up commands,
            // so the second read takes three bytes more.
            heard = Join({heard, c.Receive((behaviour.offerEcho ? 3 : 0) + kSetUp.size())});
            // Commands 1 to 4 are acknowledged, then SET-CONTROL twice with 8 and 12. A non-empty
            // acks replaces all of them, which lets a case send wrong values or leave some out.
            Bytes acks = Join({Ack(1, {0, 0, 0x25, 0x80}), Ack(2, {8}), Ack(3, {1}), Ack(4, {1})});
            if (behaviour.ackControl)
                acks = Join({acks, Ack(5, {8}), Ack(5, {12})});
            if (!behaviour.acks.empty())
                acks = behaviour.acks;
            // The bytes in before reach the client ahead of the acknowledgements, while the open
            // is still waiting on them.
            c.Send(Join({behaviour.before, acks}));
            this->device = std::move(c);
        });
        port = OpenRfc2217Port(server.Name("rfc2217"), 9600, {}, resolver, why, events);
    }

    // Expects the read itself to succeed and trims the buffer to the count actually read, so a
    // short read shows as fewer bytes.
    Bytes Read(uint32_t count) {
        Bytes bytes(count);
        uint32_t read = 0;
        const std::error_code e = port->Read(bytes.data(), count, read);
        EXPECT_FALSE(e) << e.message();
        bytes.resize(read);
        return bytes;
    }
};

TEST(Rfc2217Port, NegotiatesThenSetsThePortUpAsTheLoggerNeedsIt) {
    struct Case {
        const char* name;
        Server server;
        Bytes heard;
        std::vector<PortRemark> unconfirmed;
    };
    const Case cases[] = {
        {"every setting acknowledged", {}, Join({kOpening, kSetUp}), {}},
        {"another option offered and refused",
         {.offerEcho = true},
         Join({kOpening, {kIac, kDont, 1}, kSetUp}),
         {}},
        {"SET-CONTROL never acknowledged",
         {.ackControl = false},
         Join({kOpening, kSetUp}),
         {{PortRemarkKind::SettingUnconfirmed, comport::kSetControl}}},
        {"other values acknowledged",
         {.acks = Join({Ack(1, {0, 0, 0x4B, 0x00}), Ack(2, {8}), Ack(3, {1}), Ack(4, {1}),
                        Ack(5, {comport::kControlDtrOff}), Ack(5, {12})})},
         Join({kOpening, kSetUp}),
         {{PortRemarkKind::SettingUnconfirmed,
           comport::RemarkValue({comport::kSetBaudRate, 9600, 19200})},
          {PortRemarkKind::SettingUnconfirmed,
           comport::RemarkValue(
               {comport::kSetControl, comport::kControlDtrOn, comport::kControlDtrOff})}}},
        {"a value of the wrong size confirms nothing",
         {.acks = Join({Ack(1, {0x25, 0x80}), Ack(2, {8}), Ack(3, {1}), Ack(4, {1}), Ack(5, {8}),
                        Ack(5, {12})})},
         Join({kOpening, kSetUp}),
         {{PortRemarkKind::SettingUnconfirmed, comport::kSetBaudRate}}},
        {"data before the port is open",
         {.before = {'n', 'o', 'i', 's', 'e'}},
         Join({kOpening, kSetUp}),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(c.server);
        ASSERT_TRUE(o.port) << o.why.message();
        EXPECT_EQ(o.heard, c.heard);
        // Remarks start with the measured round trip, at least one ms. The rest are the settings
        // the server did not confirm: in these cases a missing, different or wrongly sized
        // acknowledgement gives one remark.
        const auto remarks = o.port->Remarks();
        ASSERT_FALSE(remarks.empty());
        EXPECT_EQ(remarks[0].kind, PortRemarkKind::RoundTripMs);
        EXPECT_GE(remarks[0].value, 1);
        EXPECT_EQ(std::vector<PortRemark>(remarks.begin() + 1, remarks.end()), c.unconfirmed);
        // Nothing the server sent during the open is taken for the logger's answer.
        EXPECT_EQ(dynamic_cast<Rfc2217Port&>(*o.port).DroppedBeforeOpen(), c.server.before.size());
        // A byte sent after the open reaches Read, so the port works whatever was or was not
        // confirmed.
        o.device.Send({0x42});
        EXPECT_EQ(o.Read(1), Bytes{0x42});
    }
}

TEST(Rfc2217Port, EscapesDataBothWaysAndKeepsTheServersNoticesOutOfIt) {
    Opened o;
    ASSERT_TRUE(o.port) << o.why.message();
    const Bytes frame{0x81, 0xFF, 0x00, 0xFF};
    uint32_t written = 0;
    EXPECT_FALSE(o.port->Write(frame.data(), frame.size(), written));
    EXPECT_EQ(written, frame.size());
    // Each 0xFF the client writes is doubled on the wire, so four data bytes become six while
    // written still reports four.
    EXPECT_EQ(o.device.Receive(6), (Bytes{0x81, 0xFF, 0xFF, 0x00, 0xFF, 0xFF}));

    // A modem state notice and a line state notice in the middle of the reply, the second cut
    // between two sends; a late acknowledgement too.
    o.device.Send({0xAA, kIac, kIac, kIac, kSb, kComPortOption, 107, 0x30, kIac, kSe, 0x01, kIac,
                   kSb, kComPortOption});
    // The doubled 0xFF gives one data byte and the complete notice gives none. The notice cut
    // after its opening bytes is held back until the next send completes it.
    EXPECT_EQ(o.Read(3), (Bytes{0xAA, 0xFF, 0x01}));
    // Completing the held notice, a late SET-CONTROL acknowledgement and an IAC command between
    // 0x02 and 0x03 all drop out of the data, leaving two bytes.
    o.device.Send(Join({{106, 0x60, kIac, kSe}, Ack(5, {8}), {0x02, kIac, 241, 0x03}}));
    EXPECT_EQ(o.Read(2), (Bytes{0x02, 0x03}));
}

TEST(Rfc2217Port, PurgeAsksForTheReceiveBufferOnlyAndDropsWhatArrived) {
    Opened o;
    ASSERT_TRUE(o.port) << o.why.message();
    o.device.Send({'a', 'b', 'c'});
    EXPECT_EQ(o.Read(1), Bytes{'a'});
    // The purge request goes out with the value 1, which the test name calls the receive buffer,
    // and the unread 'b' and 'c' are dropped, so the next read starts at 'z'.
    EXPECT_FALSE(o.port->Purge());
    EXPECT_EQ(o.device.Receive(7),
              (Bytes{kIac, kSb, kComPortOption, comport::kPurgeData, 1, kIac, kSe}));
    // Its acknowledgement comes with the next reply and is not part of it.
    o.device.Send(Join({Ack(comport::kPurgeData, {1}), {'z'}}));
    EXPECT_EQ(o.Read(1), Bytes{'z'});
}

// What a trace shows of the port: the address it connected to, every Telnet negotiation both
// ways, each COM-PORT request with the acknowledgement and its value (or that none came), the
// modem lines and the logger's bytes a purge dropped.
TEST(Rfc2217Port, ReportsTheNegotiationTheSettingsAndWhatAPurgeDropped) {
    using Step = ComPortStep;
    // These are the six requests each case's open sends, in order, with the values the client
    // asked for; each case appends what came back.
    const std::vector<ComPortEvent> requests = {{Step::Request, 1, 9600}, {Step::Request, 2, 8},
                                                {Step::Request, 3, 1},    {Step::Request, 4, 1},
                                                {Step::Request, 5, 8},    {Step::Request, 5, 12}};
    auto with = [&](std::vector<ComPortEvent> more) {
        std::vector<ComPortEvent> all = requests;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    struct Case {
        const char* name;
        Server server;
        std::vector<ComPortEvent> comPort;
        ModemLinesEvent modemLines;
    };
    // Acknowledged values are reported as the server gave them: 19200 where it answered with
    // another rate, DtrOff where it turned the line down. A missing SET-CONTROL acknowledgement
    // gives a single Unacknowledged entry, for its first value.
    const Case cases[] = {
        {"every setting acknowledged",
         {},
         with({{Step::Acknowledged, 1, 9600},
               {Step::Acknowledged, 2, 8},
               {Step::Acknowledged, 3, 1},
               {Step::Acknowledged, 4, 1},
               {Step::Acknowledged, 5, 8},
               {Step::Acknowledged, 5, 12}}),
         {true, false, true}},
        {"SET-CONTROL never acknowledged",
         {.ackControl = false},
         with({{Step::Acknowledged, 1, 9600},
               {Step::Acknowledged, 2, 8},
               {Step::Acknowledged, 3, 1},
               {Step::Acknowledged, 4, 1},
               {Step::Unacknowledged, 5, 8}}),
         {true, false, false}},
        {"other values acknowledged",
         {.acks = Join({Ack(1, {0, 0, 0x4B, 0x00}), Ack(2, {8}), Ack(3, {1}), Ack(4, {1}),
                        Ack(5, {comport::kControlDtrOff}), Ack(5, {12})})},
         with({{Step::Acknowledged, 1, 19200},
               {Step::Acknowledged, 2, 8},
               {Step::Acknowledged, 3, 1},
               {Step::Acknowledged, 4, 1},
               {Step::Acknowledged, 5, comport::kControlDtrOff},
               {Step::Acknowledged, 5, 12}}),
         {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        ControlRecorder recorder;
        // The tap is passed in at open time, so the events of the negotiation itself are recorded.
        Opened o(c.server, PortEvents(&recorder, clock));
        ASSERT_TRUE(o.port) << o.why.message();

        const auto connects = recorder.Of<ConnectEvent>();
        ASSERT_EQ(connects.size(), 1u);
        // The connect event names the address the resolver gave, with a measured round trip of at
        // least one ms.
        EXPECT_EQ(connects[0].address, "127.0.0.1:" + std::to_string(o.server.Port()));
        EXPECT_GE(connects[0].roundTripMs, 1);
        // The five flagged true match kOpening and come first, in the order sent; the server's
        // replies, flagged false, follow in the order received.
        const std::vector<TelnetEvent> telnet = {
            {true, kWill, kBinary},           {true, kDo, kBinary},
            {true, kWill, kSuppressGoAhead},  {true, kDo, kSuppressGoAhead},
            {true, kWill, kComPortOption},    {false, kDo, kBinary},
            {false, kWill, kBinary},          {false, kDo, kSuppressGoAhead},
            {false, kWill, kSuppressGoAhead}, {false, kDo, kComPortOption}};
        EXPECT_EQ(recorder.Of<TelnetEvent>(), telnet);
        EXPECT_EQ(recorder.Of<ComPortEvent>(), c.comPort);
        // Each open gives exactly one modem-line event, and its three flags differ between the
        // cases.
        EXPECT_EQ(recorder.Of<ModemLinesEvent>(), std::vector<ModemLinesEvent>{c.modemLines});

        // Two of three bytes still unread, one escaped 0xFF among them: two of the logger's.
        o.device.Send({'a', kIac, kIac, 'c'});
        EXPECT_EQ(o.Read(1), Bytes{'a'});
        EXPECT_FALSE(o.port->Purge());
        EXPECT_EQ(recorder.Of<PurgeEvent>(), std::vector<PurgeEvent>{{2}});
    }
}

TEST(Rfc2217Port, AConnectionDroppedMidRunFailsTheRead) {
    Opened o;
    ASSERT_TRUE(o.port) << o.why.message();
    // Closing the server's side makes the next read fail with HungUp.
    o.device.Close();
    Bytes byte(1);
    uint32_t read = 0;
    EXPECT_EQ(o.port->Read(byte.data(), 1, read), PortError::HungUp);
}

// Servers that never complete the negotiation: the open fails in bounded time, or at once when
// Cancel comes.
TEST(Rfc2217Port, AServerThatNeverAgreesFailsTheOpenInBoundedTime) {
    struct Case {
        const char* name;
        Bytes says;
        std::error_code why;
    };
    const Case cases[] = {
        {"silent", {}, NetError::NegotiationFailed},
        {"junk and an unterminated subnegotiation",
         {'h', 'e', 'l', 'l', 'o', kIac, 0x01, kIac, kSb, kComPortOption, 101, 0, 0},
         NetError::NegotiationFailed},
        {"COM port refused",
         {kIac, kDont, kComPortOption, kIac, kDo, kBinary, kIac, kWill, kBinary, kIac, kDo,
          kSuppressGoAhead, kIac, kWill, kSuppressGoAhead},
         NetError::ComPortRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        FixedResolver resolver{{LoopbackAddress(server.Port())}};
        // The server sends its script, then keeps the connection open past the negotiation
        // time-out, so the failure has to come from the client's own limit rather than from a
        // hang-up.
        std::jthread device([&] {
            LoopbackConnection connection = server.Accept();
            connection.Send(c.says);
            connection.Receive(1000, kNegotiationTimeoutMs + 500);
        });
        std::error_code why;
        const auto start = Clock::now();
        EXPECT_FALSE(OpenRfc2217Port(server.Name("rfc2217"), 9600, {}, resolver, why));
        EXPECT_EQ(why, c.why) << why.message();
        // The bound is the negotiation time-out plus 500 ms, measured on the real clock around the
        // open.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kNegotiationTimeoutMs + 500));
    }

    // No thread accepts on this server, so the client hears nothing, and only the stop requested
    // after 100 ms ends the open.
    LoopbackServer server;
    FixedResolver resolver{{LoopbackAddress(server.Port())}};
    std::stop_source cancel;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel.request_stop();
    });
    std::error_code why;
    const auto start = Clock::now();
    EXPECT_FALSE(OpenRfc2217Port(server.Name("rfc2217"), 9600, cancel.get_token(), resolver, why));
    EXPECT_EQ(why, PortError::Cancelled);
    // Cancelled must come within 500 ms of the stop.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100 + 500));
}

} // namespace
} // namespace klx::test
