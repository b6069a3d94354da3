#pragma once
// The progress of a run in percent (0..99), posted only when it changes.

#include "link/Notifications.h"

#include <cstdint>

namespace klx {

class Progress {
public:
    explicit Progress(NotificationSink* sink) : sink_(sink) {}

    // position * 99 / maximum, bounded to 0..99, with the arithmetic of 32-bit integers.
    void Set(int32_t position, int32_t maximum);
    void Reset() { percent_ = 0; }
    int32_t Percent() const { return percent_; }

private:
    NotificationSink* sink_;
    int32_t percent_ = 0;
};

} // namespace klx
