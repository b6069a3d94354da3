#pragma once
// Notifications from a run to whoever shows it: (code, value) pairs, posted in order, never
// waited for.

#include <cstdint>

namespace klx {

enum NotifyCode : int32_t {
    NOTIFY_SUCCESS = 0,            // value: the run's start value; final
    NOTIFY_PROGRESS = 1,           // value: percentage 0..99
    NOTIFY_FAILURE = 10,           // value: failure code or 0; final
    NOTIFY_ECHO_MISMATCH = 11,     // value: line index
    NOTIFY_LINE_CONVERSION = 12,   // value: line index
    NOTIFY_COMM_RESTART = 13,      // value: the run's start value; final
    NOTIFY_CLASS = 20,             // value: class word
    NOTIFY_VERSION = 21,           // value: version word
    NOTIFY_PLATFORM = 22,          // value: platform code or 0xFFFF
    NOTIFY_PRINT = 23,             // value: print code or 0xFFFF
    NOTIFY_INFO = 24,              // value: info word
    NOTIFY_UPDATE_CLASS = 25,      // value: update class or 0xFFFF
    NOTIFY_PROGRAMMING_START = 26, // value: the run's start value
    NOTIFY_CANDIDATE = 27,         // value: slot number
    NOTIFY_FORMAT_BEGIN = 31,      // value: 0
};

struct Notification {
    int32_t code;
    int32_t value;
    bool operator==(const Notification&) const = default;
};

inline bool IsFinalNotification(int32_t code) {
    return code == NOTIFY_SUCCESS || code == NOTIFY_FAILURE || code == NOTIFY_COMM_RESTART;
}

// Where a run reports to. Post must not block the run and must deliver the pairs in the order
// posted; a pair that cannot be delivered is dropped.
class NotificationSink {
public:
    virtual ~NotificationSink() = default;
    virtual void Post(int32_t code, int32_t value) noexcept = 0;
};

} // namespace klx
