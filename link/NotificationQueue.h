#pragma once
// A notification sink that the front end's thread reads: the runs post from their own threads,
// the reader waits for the next pair with a time-out so that it can keep its own deadlines.

#include "link/Notifications.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace klx {

// For front ends without a window and for tests.
class QueueSink : public NotificationSink {
public:
    void Post(NotifyCode code, int32_t value) noexcept override {
        try {
            {
                std::lock_guard lock(mutex_);
                queue_.push_back({code, value});
            }
            ready_.notify_all();
        } catch (...) {
            // A notification that cannot be stored is lost; the run carries on.
        }
    }

    // Next notification, or nothing when none arrived within the timeout.
    std::optional<Notification> WaitPop(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, timeout, [&] { return !queue_.empty(); }))
            return std::nullopt;
        Notification n = queue_.front();
        queue_.pop_front();
        return n;
    }

    std::optional<Notification> TryPop() { return WaitPop(std::chrono::milliseconds(0)); }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Notification> queue_;
};

} // namespace klx
