#include "link/Progress.h"

#include <climits>

namespace klx {

void Progress::Set(int32_t position, int32_t maximum) {
    // 32-bit product that wraps like the original arithmetic, without signed overflow.
    const auto product = static_cast<int32_t>(int64_t{position} * 99);
    int32_t percent = 0;
    // Division by zero, and the one quotient that does not fit (INT_MIN / -1), count as a
    // failed division.
    if (maximum != 0 && !(product == INT32_MIN && maximum == -1))
        percent = product / maximum;
    if (percent < 0)
        percent = 0;
    if (percent > 99)
        percent = 99;
    if (percent != percent_) {
        percent_ = percent;
        if (sink_)
            sink_->Post(NotifyCode::Progress, percent);
    }
}

} // namespace klx
