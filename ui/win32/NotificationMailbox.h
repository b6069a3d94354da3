#pragma once
// Carries a run's notifications to the window's thread: the run thread puts each (code, value)
// pair into the mailbox and wakes the window (a posted window message); the window takes them out
// in the order posted and hands each to the model. The window is woken once per batch, so a fast
// run cannot fill the thread's message queue. A wake the system refuses (the thread's message
// queue full: PostMessageW fails) is not counted as one: the next post tries again, and the
// window drains the mailbox on a timer as well, so that the run's last notification still
// arrives when its wake was the one refused.

#include "link/Notifications.h"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace klx {

class NotificationMailbox : public NotificationSink {
public:
    // wake is called from the posting thread while the window has not been woken; it must not
    // block, and says whether the wake-up was delivered.
    explicit NotificationMailbox(std::function<bool()> wake);

    void Post(NotifyCode code, int32_t value) noexcept override;
    // The oldest notification not yet taken.
    std::optional<Notification> Take();
    // A run may still post while the window goes away (it holds the sink by shared pointer): after
    // Detach nothing is kept and nobody is woken.
    void Detach();

private:
    std::mutex mutex_;
    std::deque<Notification> queue_;
    std::function<bool()> wake_;
    bool woken_ = false;
};

} // namespace klx
