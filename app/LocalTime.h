#pragma once
// The wall-clock time of day in the user's time zone, for time stamps, and its date (per operating
// system).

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

} // namespace klx
