#include "ui/win32/NotificationMailbox.h"

namespace klx {

NotificationMailbox::NotificationMailbox(std::function<bool()> wake) : wake_(std::move(wake)) {}

void NotificationMailbox::Post(NotifyCode code, int32_t value) noexcept {
    try {
        // Held while waking: Detach cannot slip in between the test and the call.
        std::lock_guard lock(mutex_);
        if (!wake_)
            return;
        queue_.push_back({code, value});
        if (!woken_)
            woken_ = wake_();
    } catch (...) {
        // A notification that cannot be stored is lost; the run carries on.
    }
}

std::optional<Notification> NotificationMailbox::Take() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) {
        // The next post wakes the window again.
        woken_ = false;
        return std::nullopt;
    }
    Notification next = queue_.front();
    queue_.pop_front();
    return next;
}

void NotificationMailbox::Detach() {
    std::lock_guard lock(mutex_);
    wake_ = nullptr;
    queue_.clear();
}

} // namespace klx
