// When the loop that serves every logger wakes for what is due: never before it, at most one
// frame after it, so that bytes due close together go out in one wake-up.
#include "sim/ServeLoop.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace klx::sim {
namespace {

TEST(PacedWake, NeverEarlyAtMostOneFrameLateAndOnceForAFrame) {
    constexpr SimMicros kFrame = kPacingFrameMicros;
    const struct {
        const char* what;
        SimMicros due;
        SimMicros now;
        SimMicros wake;
    } cases[] = {
        {"due already: at once", 5000, 7300, 7300},
        {"due just now: at once", 7300, 7300, 7300},
        {"on a frame's end: then", 8 * kFrame, 7300, 8 * kFrame},
        {"one microsecond into a frame: its end", 8 * kFrame + 1, 7300, 9 * kFrame},
        {"late in a frame: its end", 9 * kFrame - 1, 7300, 9 * kFrame},
        // 115200 baud: 87 us a character, eleven of them fall into one frame.
        {"the next character at 115200 baud", 7300 + 87, 7300, 8 * kFrame},
        {"far ahead", 1'000'000'000 + 1, 0, 1'000'000'000 + kFrame},
    };
    for (const auto& c : cases) {
        const SimMicros wake = PacedWake(c.due, c.now);
        EXPECT_EQ(wake, c.wake) << c.what;
        EXPECT_GE(wake, c.due) << c.what;
        EXPECT_LT(wake - std::max(c.due, c.now), kFrame) << c.what;
    }
}

} // namespace
} // namespace klx::sim
