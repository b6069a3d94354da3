#pragma once
// Pauses of the protocol go through a clock so tests can assert them exactly without sleeping.

#include <cstdint>
#include <stop_token>

namespace klx {

class Clock {
public:
    virtual ~Clock() = default;
    // Sleeps ms milliseconds; returns early once stop is requested (Cancel should not wait for a
    // pause to run out).
    virtual void SleepMs(int32_t ms, const std::stop_token& stop = {}) = 0;
    // Monotonic milliseconds since an arbitrary start.
    virtual int64_t NowMs() = 0;
};

// The real clock: steady_clock, and pauses that wake on a stop request. Stateless; shared by
// every run.
Clock& SystemClock();

} // namespace klx
