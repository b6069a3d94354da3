// The connect over several addresses, on 127.0.0.1 only: an address that does not answer is a
// loopback listener whose queue of connections is full, so its connects are never accepted and
// never refused, as those of a host that is not there.

#include "link/PortError.h"
#include "link/net/NetConnect.h"
#include "link/net/NetError.h"
#include "tests/link/FakeResolvers.h"
#include "tests/link/LoopbackServer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <thread>

namespace klx::test {
namespace {

using Clock = std::chrono::steady_clock;

// A listener on 127.0.0.1 that takes no more connections: its queue of one is held by a
// connection nobody accepts, and the kernel drops every further handshake.
class SilentListener {
public:
    SilentListener() : server_(0) {
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const SocketAddress address = LoopbackAddress(server_.Port());
        if (filler_ < 0 ||
            ::connect(filler_, reinterpret_cast<const sockaddr*>(address.bytes.data()),
                      address.length) < 0)
            throw std::runtime_error("silent listener: the filler could not connect");
    }
    ~SilentListener() { ::close(filler_); }
    SocketAddress Address() const { return LoopbackAddress(server_.Port()); }

private:
    LoopbackServer server_;
    int filler_ = -1;
};

SocketAddress RefusingAddress() {
    LoopbackServer closed;
    const uint16_t port = closed.Port();
    closed.Stop();
    return LoopbackAddress(port);
}

// An address of another family than 127.0.0.1's (::1), for the order of the tries only.
SocketAddress Ipv6Address(uint16_t port) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(port);
    SocketAddress out;
    std::memcpy(out.bytes.data(), &address, sizeof address);
    out.length = sizeof address;
    return out;
}

uint16_t PortOf(const SocketAddress& address) {
    sockaddr_in6 prefix{}; // the port sits at the same place in both families
    std::memcpy(&prefix, address.bytes.data(), std::min<size_t>(address.length, sizeof prefix));
    return ntohs(prefix.sin6_port);
}

TEST(NetConnect, AnAddressThatDoesNotAnswerDoesNotKeepTheNextFromBeingTried) {
    // Before, the first silent address took the whole connect time and the rest were never
    // tried. Each case must connect to the listening server, within the normal connect time.
    SilentListener silentA;
    SilentListener silentB;
    LoopbackServer server;
    const SocketAddress good = LoopbackAddress(server.Port());
    struct Case {
        const char* what;
        std::vector<SocketAddress> addresses;
    };
    const std::vector<Case> cases{
        {"silent first", {silentA.Address(), good}},
        {"two silent first", {silentA.Address(), silentB.Address(), good}},
        {"refused, then silent", {RefusingAddress(), silentA.Address(), good}},
    };
    for (const Case& c : cases) {
        FixedResolver resolver(c.addresses);
        std::error_code why;
        const NetConnection connection =
            ConnectNetPort("socket://logger.test:4001", resolver, {}, why);
        EXPECT_TRUE(connection.stream) << c.what << ": " << why.message();
        EXPECT_FALSE(why) << c.what;
        EXPECT_GE(connection.roundTripMs, 1) << c.what;
        EXPECT_TRUE(server.Accept().IsOpen()) << c.what;
    }
}

TEST(NetConnect, TheWinnerIsTheConnectionThatIsUsed) {
    SilentListener silent;
    LoopbackServer server;
    FixedResolver resolver({silent.Address(), LoopbackAddress(server.Port())});
    std::error_code why;
    const NetConnection connection = ConnectNetPort("socket://logger.test:1", resolver, {}, why);
    ASSERT_TRUE(connection.stream) << why.message();
    LoopbackConnection device = server.Accept();
    ASSERT_TRUE(device.IsOpen());
    const uint8_t frame[3] = {0x81, 0x00, 0xFF};
    uint32_t sent = 0;
    EXPECT_FALSE(connection.stream->Send(frame, 3, Clock::now() + std::chrono::seconds(1), sent));
    EXPECT_EQ(sent, 3u);
    EXPECT_EQ(device.Receive(3), std::vector<uint8_t>(frame, frame + 3));
}

TEST(NetConnect, NoAddressAcceptingEndsWithTheReasonThatFits) {
    SilentListener silent;
    struct Case {
        const char* what;
        std::vector<SocketAddress> addresses;
        std::error_code expected;
    };
    const std::vector<Case> cases{
        {"every address silent", {silent.Address()}, NetError::ConnectTimedOut},
        {"silent and refused", {silent.Address(), RefusingAddress()}, NetError::ConnectTimedOut},
        {"every address refused",
         {RefusingAddress(), RefusingAddress()},
         std::make_error_code(std::errc::connection_refused)},
        {"no address", {}, NetError::NameNotFound},
    };
    for (const Case& c : cases) {
        NetClock::duration handshake{};
        std::error_code why;
        EXPECT_FALSE(ConnectTcp(c.addresses, 600, {}, handshake, why)) << c.what;
        // The system's reasons are compared as the portable condition they stand for.
        const bool fits = why == c.expected || (c.expected.category() == std::generic_category() &&
                                                why == c.expected.default_error_condition());
        EXPECT_TRUE(fits) << c.what << ": " << why.message();
    }
}

TEST(NetConnect, CancelEndsTheRaceWithinItsPollingBound) {
    SilentListener silentA;
    SilentListener silentB;
    std::stop_source cancel;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel.request_stop();
    });
    NetClock::duration handshake{};
    std::error_code why;
    const auto start = Clock::now();
    EXPECT_FALSE(ConnectTcp({silentA.Address(), silentB.Address()}, kConnectTimeoutMs,
                            cancel.get_token(), handshake, why));
    EXPECT_EQ(why, PortError::Cancelled) << why.message();
    // Far inside the connect time: the race looks at Cancel while its addresses are silent.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kConnectTimeoutMs / 2));
}

TEST(NetConnect, FamiliesTakeTurnsAndKeepTheirOwnOrder) {
    // The port numbers only tell the addresses apart.
    const SocketAddress a4 = LoopbackAddress(1), b4 = LoopbackAddress(2), c4 = LoopbackAddress(3);
    const SocketAddress a6 = Ipv6Address(11), b6 = Ipv6Address(12);
    struct Case {
        std::vector<SocketAddress> given;
        std::vector<uint16_t> tried;
    };
    const std::vector<Case> cases{
        {{a6, b6, a4, b4}, {11, 1, 12, 2}},
        {{a4, b4, c4, a6}, {1, 11, 2, 3}},
        {{a4, b4}, {1, 2}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> tried;
        for (const SocketAddress& address : InterleaveFamilies(c.given))
            tried.push_back(PortOf(address));
        EXPECT_EQ(tried, c.tried);
    }
}

} // namespace
} // namespace klx::test
