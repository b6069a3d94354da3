#pragma once
// The wall-clock time of day in the user's time zone, for time stamps (per operating system).

namespace klx {

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

TimeOfDay LocalTimeOfDay();

} // namespace klx
