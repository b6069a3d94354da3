/*
 * Reads the local clock on Windows: its fields as they stand, and the date and time of the current
 * second together with the zone's offset from UTC in minutes, taken as the difference of the two
 * moments counted in FILETIME minutes.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "app/LocalTime.h"

#include <cstdint>

namespace klx {

namespace {

int64_t Minutes(const SYSTEMTIME& time) {
    FILETIME file{};
    ::SystemTimeToFileTime(&time, &file);
    const uint64_t ticks = (static_cast<uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
    // FILETIME counts 100 ns ticks, so 10,000,000 × 60 ticks make a minute; for a zone two hours
    // east, local minus UTC gives 120.
    return static_cast<int64_t>(ticks / (10'000'000ull * 60));
}

} // namespace

TimeOfDay LocalTimeOfDay() {
    SYSTEMTIME local{};
    ::GetLocalTime(&local);
    return {local.wHour, local.wMinute, local.wSecond, local.wMilliseconds,
            local.wYear, local.wMonth,  local.wDay};
}

LocalDateTime LocalDateTimeNow() {
    SYSTEMTIME utc{};
    ::GetSystemTime(&utc);
    utc.wMilliseconds = 0;
    SYSTEMTIME local = utc;
    // The zone's rule for that very moment, daylight saving included.
    ::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    return {local.wYear,
            local.wMonth,
            local.wDay,
            local.wHour,
            local.wMinute,
            local.wSecond,
            static_cast<int32_t>(Minutes(local) - Minutes(utc))};
}

} // namespace klx
