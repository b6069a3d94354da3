#pragma once
// The wall-clock time of day in the user's time zone, for time stamps, and its date (per operating
// system).

#include <cstdint>

namespace klx {

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int year = 0;
    int month = 0; // 1 to 12
    int day = 0;   // 1 to 31
};

TimeOfDay LocalTimeOfDay();

// A moment on the calendar in the user's time zone, with that zone's offset from UTC then.
struct LocalDateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int32_t utcOffsetMinutes = 0;
};

LocalDateTime LocalDateTimeNow();

} // namespace klx
