// The station's presence probe of a network slot, against a device server of the test's own on
// 127.0.0.1: it connects and closes, and the server gets not one byte, whatever the scheme.

#include "app/ReachabilityProbe.h"
#include "tests/link/FakeResolvers.h"
#include "tests/link/LoopbackServer.h"

#include <gtest/gtest.h>

namespace klx::test {
namespace {

ConnectingProbe::ResolverMaker LoopbackOnly(uint16_t port) {
    return [port] { return std::make_unique<FixedResolver>(std::vector{LoopbackAddress(port)}); };
}

TEST(ReachabilityProbe, AnsweringServerIsReachedWithoutAByteSent) {
    for (const char* scheme : {"socket", "rfc2217", "RFC2217"}) {
        LoopbackServer server;
        ConnectingProbe probe(LoopbackOnly(server.Port()));
        EXPECT_TRUE(probe.Reachable(server.Name(scheme), {})) << scheme;
        LoopbackConnection device = server.Accept();
        ASSERT_TRUE(device.IsOpen()) << scheme;
        // The probe has closed: the server reads the end at once, and nothing before it (no
        // Telnet negotiation, no settings, no modem lines for the idle logger).
        EXPECT_TRUE(device.Receive(64, 1000).empty()) << scheme;
    }
}

TEST(ReachabilityProbe, WhatCannotBeReachedIsNot) {
    LoopbackServer server;
    const uint16_t port = server.Port();
    const std::string name = server.Name("socket");
    server.Stop();
    ConnectingProbe probe(LoopbackOnly(port));
    EXPECT_FALSE(probe.Reachable(name, {}));
    // Names that are no network port are never probed.
    EXPECT_FALSE(probe.Reachable("ttyUSB0", {}));
    EXPECT_FALSE(probe.Reachable("telnet://127.0.0.1:" + std::to_string(port), {}));
    EXPECT_FALSE(probe.Reachable("socket://127.0.0.1", {}));
}

} // namespace
} // namespace klx::test
