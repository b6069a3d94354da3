#pragma once
// Time left until a deadline, as the system's wait calls take it.

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace klx {

// Whole milliseconds left until deadline on the steady clock; 0 once it has passed. Rounded
// up, so that a wait on it never wakes early for nothing and comes back for another round.
inline int32_t MsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int32_t>(std::min<int64_t>(ms, INT32_MAX));
}

} // namespace klx
