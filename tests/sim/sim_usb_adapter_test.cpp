// The USB adapter model of the simulated logger: which part of a reply waits for the latency
// timer, and how long.

#include "sim/UsbAdapter.h"

#include <gtest/gtest.h>

namespace klx::sim {
namespace {

struct AdapterCase {
    const char* what;
    int32_t latencyMs;
    bool lowLatency;
    size_t replySize;
    // Microseconds the held part waits.
    int64_t holdMicros;
    // Index where the held tail starts; equal to the reply size when nothing is held.
    size_t tailStart;
};

// The part that is held starts at the reply size rounded down to a whole number of 62-character
// packets: 139 gives 124, 63 gives 62, 62 gives 62, and 8 gives 0. A latency of 0 holds nothing
// and ignores low latency. Low latency cuts the hold to 1000 microseconds but leaves the split
// unchanged.
TEST(UsbAdapter, HoldsThePartOfAReplyThatDoesNotFillAPacket) {
    const AdapterCase cases[] = {
        {"no adapter: nothing held", 0, false, 139, 0, 139},
        {"no adapter, low latency asked for anyway", 0, true, 8, 0, 8},
        {"frame: all of it is tail", 16, false, 8, 16000, 0},
        {"record echo: two packets, then 15 characters", 16, false, 139, 16000, 124},
        {"exactly one packet goes at once", 16, false, 62, 16000, 62},
        {"one character over a packet", 16, false, 63, 16000, 62},
        {"low latency: the timer runs 1 ms", 16, true, 139, 1000, 124},
        {"longest timer", 255, false, 13, 255000, 0},
    };
    for (const AdapterCase& c : cases) {
        SimConfig cfg;
        cfg.usbLatencyMs = c.latencyMs;
        cfg.usbLowLatency = c.lowLatency;
        const UsbAdapter adapter(cfg);
        EXPECT_EQ(adapter.HoldMicros(), c.holdMicros) << c.what;
        EXPECT_EQ(adapter.TailStart(c.replySize), c.tailStart) << c.what;
    }
}

} // namespace
} // namespace klx::sim
