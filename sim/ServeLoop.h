#pragma once
// Serves every simulated logger of one process from one thread: one wait for all their
// descriptors and for the earliest byte due on any of their lines.

#include "sim/SimLogger.h"
#include "sim/SimServer.h"

#include <vector>

namespace klx::sim {

// Bytes due on the line leave in whole frames of this length, as a USB full-speed adapter
// passes them on: never before their time, at most one frame late. Loggers whose bytes fall
// due in one frame are then served by one wake-up instead of one each per byte.
inline constexpr SimMicros kPacingFrameMicros = 1000;

// When a loop at `now` wakes for something due at `due`: at once when it is due already, else
// at the end of the frame it falls in.
inline SimMicros PacedWake(SimMicros due, SimMicros now) {
    if (due <= now)
        return now;
    return (due + kPacingFrameMicros - 1) / kPacingFrameMicros * kPacingFrameMicros;
}

// Serves until every server is done or stopFd becomes readable (which it does not read, so
// that other loops waiting on it see it too), then finishes each server. Returns the highest
// exit code of them, 1 when the wait itself failed.
int ServeAll(const std::vector<SimServer*>& servers, int stopFd);

// Monotonic microseconds.
SimMicros NowMicros();

} // namespace klx::sim
