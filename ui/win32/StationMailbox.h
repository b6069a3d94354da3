#pragma once
// Carries the notifications of a station's many lanes to the window's thread, as
// NotificationMailbox does for the one run of the main window: each lane posts through a sink of
// its own (SinkFor), tagged with its lane; the window is woken once per batch and takes them out
// in the order posted. A wake the system refuses is not counted, and the window's timer drains
// the mailbox as well. Each entry keeps the moment it was posted, so that the window can tell how
// long a notification took to reach its tile on the screen.

#include "link/Notifications.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace klx {

struct LaneNotification {
    size_t lane = 0;
    Notification notification{};
    // From the mailbox's stamp function at the post; 0 without one.
    int64_t postedAt = 0;
};

class StationMailbox : public std::enable_shared_from_this<StationMailbox> {
public:
    // wake: as NotificationMailbox's (called from the posting thread, must not block, says
    // whether the wake-up was delivered). stamp: a monotonic time for postedAt; may be empty.
    StationMailbox(std::function<bool()> wake, std::function<int64_t()> stamp);

    // The sink a lane's runs post into; it keeps the mailbox alive.
    std::shared_ptr<NotificationSink> SinkFor(size_t lane);
    void Post(size_t lane, NotifyCode code, int32_t value) noexcept;
    std::optional<LaneNotification> Take();
    // After Detach nothing is kept and nobody is woken (runs may still post while the window
    // goes away).
    void Detach();

private:
    std::mutex mutex_;
    std::deque<LaneNotification> queue_;
    std::function<bool()> wake_;
    std::function<int64_t()> stamp_;
    bool woken_ = false;
};

} // namespace klx
