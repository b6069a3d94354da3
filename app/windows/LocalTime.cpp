#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "app/LocalTime.h"

namespace klx {

TimeOfDay LocalTimeOfDay() {
    SYSTEMTIME local{};
    ::GetLocalTime(&local);
    return {local.wHour, local.wMinute, local.wSecond, local.wMilliseconds,
            local.wYear, local.wMonth,  local.wDay};
}

} // namespace klx
