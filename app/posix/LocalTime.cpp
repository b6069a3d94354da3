/*
 * Reads the system clock and splits it into local calendar fields with localtime_r: one function
 * gives the time of day with milliseconds, the other the date and time with the offset from UTC.
 */
#include "app/LocalTime.h"

#include <chrono>
#include <ctime>

namespace klx {

TimeOfDay LocalTimeOfDay() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Milliseconds within the current second, from the same instant as seconds; for example,
    // 1700000000123 ms gives 123.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the additions.
    return {local.tm_hour,        local.tm_min,     local.tm_sec, static_cast<int>(ms),
            local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

LocalDateTime LocalDateTimeNow() {
    const std::time_t seconds = std::time(nullptr);
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm_gmtoff is seconds east of UTC, so 3600 becomes 60 minutes.
    return {local.tm_year + 1900,
            local.tm_mon + 1,
            local.tm_mday,
            local.tm_hour,
            local.tm_min,
            local.tm_sec,
            static_cast<int32_t>(local.tm_gmtoff / 60)};
}

} // namespace klx
