#pragma once
// Carries a run's notifications to the window's thread: the run thread puts each (code, value)
// pair into the mailbox and wakes the window (a posted window message); the window takes them out
// in the order posted and hands each to the model. The window is woken once per batch, so a fast
// run cannot fill the thread's message queue.

#include "link/Notifications.h"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace klx {

class NotificationMailbox : public NotificationSink {
public:
    // wake is called from the posting thread when the mailbox was empty; it must not block.
    explicit NotificationMailbox(std::function<void()> wake);

    void Post(NotifyCode code, int32_t value) noexcept override;
    // The oldest notification not yet taken.
    std::optional<Notification> Take();
    // A run may still post while the window goes away (it holds the sink by shared pointer): after
    // Detach nothing is kept and nobody is woken.
    void Detach();

private:
    std::mutex mutex_;
    std::deque<Notification> queue_;
    std::function<void()> wake_;
    bool woken_ = false;
};

} // namespace klx
