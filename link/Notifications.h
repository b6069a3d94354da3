#pragma once
// Notifications from a run to whoever shows it: (code, value) pairs, posted in order, never
// waited for.

#include "link/Failure.h"

#include <cstdint>

namespace klx {

enum class NotifyCode : int32_t {
    Success = 0,           // value: 0; final
    Progress = 1,          // value: percentage 0..99
    Failure = 10,          // value: failure code or 0; final
    EchoMismatch = 11,     // value: line index
    LineConversion = 12,   // value: line index
    CommRestart = 13,      // value: 0; final
    Class = 20,            // value: class word
    Version = 21,          // value: version word
    Platform = 22,         // value: platform code or 0xFFFF
    Print = 23,            // value: print code or 0xFFFF
    Info = 24,             // value: info word
    UpdateClass = 25,      // value: update class or 0xFFFF
    ProgrammingStart = 26, // value: 0
    Candidate = 27,        // value: slot number
    FormatBegin = 31,      // value: 0
    // About the port, right after it opened (network ports only)
    NetworkRoundTrip = 40, // value: round trip in ms
    // value: COM-PORT-OPTION command not confirmed (1 to 5), or one confirmed with another
    // value than asked (comport::RemarkValue)
    PortSettingUnconfirmed = 41,
    // About the port, before a run ends with 13: what came back was what was sent
    LineEchoes = 42, // value: 0
    // Not of a run: the window's port check has its findings ready (value: 0)
    PortCheckDone = 50,
};

// The number a code stands for in the JSON output and in traces.
constexpr int32_t ToInt(NotifyCode code) {
    return static_cast<int32_t>(code);
}

struct Notification {
    NotifyCode code;
    int32_t value;
    bool operator==(const Notification&) const = default;
};

inline FailureCode FailureOf(const Notification& n) {
    return FailureOf(n.value);
}

inline bool IsFinalNotification(NotifyCode code) {
    return code == NotifyCode::Success || code == NotifyCode::Failure ||
           code == NotifyCode::CommRestart;
}

// Where a run reports to. Post must not block the run and must deliver the pairs in the order
// posted; a pair that cannot be delivered is dropped.
class NotificationSink {
public:
    virtual ~NotificationSink() = default;
    virtual void Post(NotifyCode code, int32_t value) noexcept = 0;
};

} // namespace klx
