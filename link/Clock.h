#pragma once
// Pauses of the protocol go through a clock so tests can assert them exactly without sleeping.

#include <cstdint>

namespace klx {

class Clock {
public:
    virtual ~Clock() = default;
    virtual void SleepMs(int32_t ms) = 0;
    // Monotonic milliseconds since an arbitrary start.
    virtual int64_t NowMs() = 0;
};

// The real clock: std::this_thread::sleep_for and steady_clock.
Clock& SystemClock();

} // namespace klx
