#pragma once
// Notifications written with the numbers a front end receives. Tests that compare against these
// pin the numbers themselves, not just the names: they are exit statuses and JSON values.

#include "link/Notifications.h"

#include <cstdint>

namespace klx::test {

constexpr Notification NotificationOf(int32_t code, int32_t value) {
    return {static_cast<NotifyCode>(code), value};
}

} // namespace klx::test
