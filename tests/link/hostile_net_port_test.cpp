// Both network ports against device servers that work against them (loopback only): a refusal is
// named the same on both schemes, a flood ends the purge with a reason instead of keeping the run
// there, Cancel ends a wait at once, and the acknowledgement wait is capped.

#include "link/Link.h"
#include "link/PortError.h"
#include "link/net/NetError.h"
#include "link/net/NetPortLimits.h"
#include "link/net/Rfc2217Port.h"
#include "link/net/SocketPort.h"
#include "tests/link/FakeResolvers.h"
#include "tests/link/LoopbackServer.h"
#include "tests/support/HostileDeviceServer.h"

#include <gtest/gtest.h>

#include <thread>

namespace klx::test {
namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<Port> OpenOn(const HostileDeviceServer& server, const std::string& scheme,
                             std::stop_token stop, std::error_code& why) {
    FixedResolver resolver{{LoopbackAddress(server.Port())}};
    if (scheme == "rfc2217")
        return OpenRfc2217Port(server.Url(scheme), 9600, std::move(stop), resolver, why);
    return OpenSocketPort(server.Url(scheme), std::move(stop), resolver, why);
}

TEST(HostileNetPort, AServerThatTurnsTheClientAwayRefusesThePortOnBothSchemes) {
    for (const std::string scheme : {"socket", "rfc2217"}) {
        SCOPED_TRACE(scheme);
        HostileDeviceServer server(Hostility::RefuseAtOnce, scheme == "rfc2217");
        std::error_code why;
        EXPECT_FALSE(OpenOn(server, scheme, {}, why));
        EXPECT_EQ(why, NetError::ServerRefused) << why.message();
    }
}

// The flood starts while the port is opened: what comes as data then is dropped and counted, and
// a purge gives up on a server that never stops.
TEST(HostileNetPort, APurgeGivesUpOnAServerThatNeverStopsSending) {
    const struct {
        const char* what;
        Hostility hostility;
        const char* scheme;
    } cases[] = {
        {"subnegotiation flood", Hostility::FloodSubnegotiation, "rfc2217"},
        {"data flood, rfc2217", Hostility::FloodData, "rfc2217"},
        {"data flood, socket", Hostility::FloodData, "socket"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostileDeviceServer server(c.hostility, std::string(c.scheme) == "rfc2217");
        std::error_code why;
        const auto port = OpenOn(server, c.scheme, {}, why);
        ASSERT_TRUE(port) << why.message();
        if (auto* rfc2217 = dynamic_cast<Rfc2217Port*>(port.get())) {
            EXPECT_GT(rfc2217->DroppedBeforeOpen(), 0u);
        }
        // As an exchange's tries do: purge, then read a frame. A purge may find the input clear
        // when the server has not been scheduled since the last; one of the tries gives up.
        std::error_code purged;
        for (int tryNumber = 0; tryNumber < kExchangeTries && !purged; ++tryNumber) {
            EXPECT_FALSE(port->ClearErrors());
            purged = port->Purge();
            // A read takes what it asked for and no more; the flood stays on the connection.
            std::vector<uint8_t> bytes(8);
            uint32_t read = 0;
            EXPECT_FALSE(port->Read(bytes.data(), 8, read));
            EXPECT_EQ(read, 8u);
        }
        EXPECT_EQ(purged, NetError::DataFlood) << purged.message();
    }
}

// Cancel during a read of a stalled port, and during a purge of a flooded one: the call returns
// without an error and without waiting out its deadline; the caller sees the Cancel.
TEST(HostileNetPort, CancelEndsAWaitOnAStalledOrFloodedServerAtOnce) {
    const struct {
        const char* what;
        Hostility hostility;
        const char* scheme;
        bool purge;
    } cases[] = {
        {"stalled socket read", Hostility::Stall, "socket", false},
        {"stalled rfc2217 read", Hostility::Stall, "rfc2217", false},
        {"flooded socket purge", Hostility::FloodData, "socket", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostileDeviceServer server(c.hostility, std::string(c.scheme) == "rfc2217");
        std::stop_source cancel;
        std::error_code why;
        const auto port = OpenOn(server, c.scheme, cancel.get_token(), why);
        ASSERT_TRUE(port) << why.message();
        cancel.request_stop();
        const auto start = Clock::now();
        if (c.purge) {
            EXPECT_FALSE(port->Purge());
        } else {
            std::vector<uint8_t> bytes(600);
            uint32_t read = 0;
            EXPECT_FALSE(port->Read(bytes.data(), 600, read));
            EXPECT_EQ(read, 0u);
        }
        // Far below the read's own deadline of ReadDeadlineMs(600).
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(ReadDeadlineMs(600) / 2));
    }
}

TEST(HostileNetPort, TheAcknowledgementWaitGrowsWithTheRoundTripUpToItsCap) {
    const struct {
        int32_t roundTripMs;
        int32_t waitMs;
    } cases[] = {{0, kSetUpAckWaitMs},
                 {1, kSetUpAckWaitMs},
                 {100, 400},
                 {kMaxSetUpAckWaitMs / kSetUpAckRoundTrips, kMaxSetUpAckWaitMs},
                 {5000, kMaxSetUpAckWaitMs},
                 {INT32_MAX, kMaxSetUpAckWaitMs}};
    for (const auto& c : cases)
        EXPECT_EQ(SetUpAckWaitMs(c.roundTripMs), c.waitMs) << c.roundTripMs;
}

} // namespace
} // namespace klx::test
