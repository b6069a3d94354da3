// "socket://" ports against a device server of the test's own on 127.0.0.1: bytes both ways,
// purge, a dropped connection, a refused one and Cancel while the name is looked up.

#include "link/PortError.h"
#include "link/PortFactory.h"
#include "link/net/NetConnect.h"
#include "link/net/NetError.h"
#include "link/net/SocketPort.h"
#include "tests/link/FakeResolvers.h"
#include "tests/link/LoopbackServer.h"
#include "tests/support/ControlRecorder.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <thread>

namespace klx::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Whole milliseconds elapsed on the steady clock since start; duration_cast truncates, so 1.9 ms
// counts as 1.
int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Holds one connected pair: the test's listening server, a resolver that answers with that
// server's port, the port under test, and the server's side of the link. Members are initialised
// in declaration order, so server must stay above resolver, whose initialiser reads server.Port().
struct Connected {
    LoopbackServer server;
    FixedResolver resolver{{LoopbackAddress(server.Port())}};
    std::unique_ptr<Port> port;
    LoopbackConnection device;

    // A failed open is recorded with EXPECT_FALSE but does not stop the constructor, so Accept is
    // still called.
    explicit Connected(const PortEvents& events = {}) {
        std::error_code why;
        port = OpenSocketPort(server.Name("socket"), {}, resolver, why, events);
        EXPECT_FALSE(why) << why.message();
        device = server.Accept();
    }

    // Asks for count bytes and shrinks the result to what Read reported. With an error pointer,
    // the error goes to the caller instead of failing the test, for tests that expect a read to
    // fail.
    Bytes Read(uint32_t count, std::error_code* error = nullptr) {
        Bytes bytes(count);
        uint32_t read = 0;
        const std::error_code e = port->Read(bytes.data(), count, read);
        if (error)
            *error = e;
        else
            EXPECT_FALSE(e) << e.message();
        bytes.resize(read);
        return bytes;
    }
};

TEST(SocketPort, CarriesBytesBothWaysUntouchedAndKnowsItsRoundTrip) {
    Connected c;
    ASSERT_TRUE(c.port && c.device.IsOpen());
    // The name built by server.Name reaches the resolver as its bare host, without the port.
    EXPECT_EQ(c.resolver.asked, "127.0.0.1");
    // The frame holds 0xFF and 0x00 bytes, so any rewriting or escaping on the way would change
    // what the device receives.
    const Bytes frame{0x81, 0xFF, 0x00, 0xFF, 0xFA, 0xF0, 0x0D, 0xAA};
    uint32_t written = 0;
    EXPECT_FALSE(c.port->Write(frame.data(), frame.size(), written));
    EXPECT_EQ(written, frame.size());
    EXPECT_EQ(c.device.Receive(frame.size()), frame);
    c.device.Send(frame);
    EXPECT_EQ(c.Read(frame.size()), frame);
    EXPECT_FALSE(c.port->ClearErrors());
    EXPECT_FALSE(c.port->Purge());

    const auto remarks = c.port->Remarks();
    ASSERT_EQ(remarks.size(), 1u);
    EXPECT_EQ(remarks[0].kind, PortRemarkKind::RoundTripMs);
    // At least 1 even on loopback, where the round trip is far below a millisecond: RoundTripMs
    // turns 40 µs into 1.
    EXPECT_GE(remarks[0].value, 1);
}

TEST(SocketPort, PurgeDropsWhatHasArrivedAndNothingThatComesLater) {
    FakeClock clock;
    ControlRecorder recorder;
    Connected c(PortEvents(&recorder, clock));
    // One Read(1) takes 'a', leaving 'b' and 'c' buffered for the purge to drop.
    c.device.Send({'a', 'b', 'c'});
    EXPECT_EQ(c.Read(1), Bytes{'a'});
    // The rest of the reply has come with its first byte on the loopback connection.
    EXPECT_FALSE(c.port->Purge());
    c.device.Send({'z'});
    EXPECT_EQ(c.Read(1), Bytes{'z'});
    // The purge reports the two bytes it threw away ('b' and 'c'); 'z' was sent after the purge
    // and is still read.
    EXPECT_EQ(recorder.Of<PurgeEvent>(), std::vector<PurgeEvent>{{2}});
    const auto connects = recorder.Of<ConnectEvent>();
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].address, "127.0.0.1:" + std::to_string(c.server.Port()));
}

TEST(SocketPort, AReadWaitsItsDeadlineAndTheRoundTripMarginThenReturnsWhatCame) {
    Connected c;
    c.device.Send({0x01});
    const auto start = Clock::now();
    // Three bytes are asked for but only one is sent, so the read can end only when its deadline
    // and margin run out.
    EXPECT_EQ(c.Read(3), Bytes{0x01});
    const int64_t took = MsSince(start);
    EXPECT_GE(took, ReadDeadlineMs(3));
    // The upper bound allows the largest round-trip margin plus 500 ms for scheduling.
    EXPECT_LT(took, ReadDeadlineMs(3) + kMaxRoundTripMarginMs + 500);
}

TEST(SocketPort, ReadMarginIsTwoRoundTripsCapped) {
    // The margin is twice the round trip: 3 gives 6 and 400 gives 800, while 4000 would give 8000
    // and is held at kMaxRoundTripMarginMs.
    EXPECT_EQ(ReadMarginMs(3), 6);
    EXPECT_EQ(ReadMarginMs(400), 800);
    EXPECT_EQ(ReadMarginMs(4000), kMaxRoundTripMarginMs);
    // Round trips are rounded up to whole milliseconds: 40 µs gives 1 and 2100 µs (2.1 ms) gives
    // 3.
    EXPECT_EQ(RoundTripMs(std::chrono::microseconds(40)), 1);
    EXPECT_EQ(RoundTripMs(std::chrono::microseconds(2100)), 3);
}

TEST(SocketPort, AConnectionDroppedMidRunFailsTheCallsThatFollow) {
    {
        Connected c;
        // A clean close by the device side, which the read sees as end of stream.
        c.device.Close();
        std::error_code error;
        c.Read(1, &error);
        EXPECT_EQ(error, PortError::HungUp);
        // ClearErrors keeps reporting the hang-up after the failed read.
        EXPECT_EQ(c.port->ClearErrors(), PortError::HungUp);
        // The peer has gone: sooner or later a write says so, never with a signal.
        std::error_code writeError;
        const Bytes frame(8, 0x55);
        // Up to 50 writes, because the first ones after the peer closes can still be taken into
        // the local send buffer before the peer's reset comes back.
        for (int i = 0; i < 50 && !writeError; ++i) {
            uint32_t written = 0;
            writeError = c.port->Write(frame.data(), frame.size(), written);
        }
        EXPECT_TRUE(writeError);
    }
    {
        Connected c;
        // An abortive close. Depending on timing, the read sees either the reset or an end of
        // stream, so both are accepted.
        c.device.Reset();
        std::error_code error;
        c.Read(1, &error);
        EXPECT_TRUE(error == std::errc::connection_reset || error == PortError::HungUp)
            << error.message();
    }
}

TEST(SocketPort, ARefusedConnectionFailsTheOpenAtOnceWithTheSystemsReason) {
    LoopbackServer server;
    const std::string name = server.Name("socket");
    // The name and port number are taken before Stop, so the connect goes to a port where nothing
    // listens.
    server.Stop();
    FixedResolver resolver{{LoopbackAddress(server.Port())}};
    std::error_code why;
    const auto start = Clock::now();
    EXPECT_FALSE(OpenSocketPort(name, {}, resolver, why));
    EXPECT_EQ(why, std::errc::connection_refused) << why.message();
    // The refusal must end the open in under a second, with no waiting or retrying.
    EXPECT_LT(MsSince(start), 1000);
}

TEST(SocketPort, TriesEveryAddressOfTheName) {
    LoopbackServer refusing;
    const uint16_t closedPort = refusing.Port();
    refusing.Stop();
    LoopbackServer server;
    // The first address refuses the connection. The open can succeed only by going on to the
    // second one.
    FixedResolver resolver{{LoopbackAddress(closedPort), LoopbackAddress(server.Port())}};
    std::error_code why;
    EXPECT_TRUE(OpenSocketPort(server.Name("socket"), {}, resolver, why)) << why.message();
}

TEST(SocketPort, ALookupThatFailsOrHangsEndsTheOpen) {
    LoopbackServer server;
    FixedResolver failing({}, NetError::NameNotFound);
    std::error_code why;
    EXPECT_FALSE(OpenSocketPort("socket://logger.invalid:4001", {}, failing, why));
    EXPECT_EQ(why, NetError::NameNotFound);
    // The resolver is asked for the host alone, without the port.
    EXPECT_EQ(failing.asked, "logger.invalid");

    // A name that is no address is refused before anything is looked up.
    FixedResolver unasked({LoopbackAddress(server.Port())});
    EXPECT_FALSE(OpenSocketPort("socket://logger", {}, unasked, why));
    EXPECT_EQ(why, NetError::NoPortNumber);
    EXPECT_EQ(unasked.asked, "");

    // The hanging resolver never answers by itself, so only the stop request after 50 ms can end
    // the open.
    HangingResolver hanging;
    std::stop_source cancel;
    // A jthread joins when it leaves scope, so the canceller has finished before the test returns.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancel.request_stop();
    });
    const auto start = Clock::now();
    EXPECT_FALSE(OpenSocketPort("socket://slow.example:4001", cancel.get_token(), hanging, why));
    EXPECT_EQ(why, PortError::Cancelled);
    // The open must end within the 50 ms delay, plus the lookup's cancel bound, plus 400 ms of
    // slack.
    EXPECT_LT(MsSince(start), 50 + kLookupCancelBoundMs + 400);
}

TEST(SocketPort, TheProgramsOpenerTakesTheSchemeInAnyCaseAndLooksUpLocalhost) {
    LoopbackServer server;
    PortFactory factory;
    // Each spelling of the scheme must open a port to the same server through a real lookup of
    // localhost.
    for (const char* scheme : {"socket", "SOCKET", "Socket"}) {
        SCOPED_TRACE(scheme);
        std::error_code why;
        const auto port = factory.Open(
            std::string(scheme) + "://localhost:" + std::to_string(server.Port()), 9600, {}, why);
        EXPECT_TRUE(port) << why.message();
        // Each connection is accepted so the listener's queue is emptied. The port from this
        // iteration is destroyed at the end of the loop body.
        EXPECT_TRUE(server.Accept().IsOpen());
    }
    std::error_code why;
    // Port 0 is rejected as out of range.
    EXPECT_FALSE(factory.Open("socket://localhost:0", 9600, {}, why));
    EXPECT_EQ(why, NetError::PortNumberOutOfRange);
}

} // namespace
} // namespace klx::test
