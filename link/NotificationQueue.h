#pragma once
// Notifications handed from the runs' threads to one reader thread in the order posted; the
// reader waits for the next with a time-out so that it can keep its own deadlines. A front end
// with one run reads a QueueSink; one with many (the lane set) puts its own tag on each
// notification and reads them all from one WaitQueue, so that both wait the same way.

#include "link/Notifications.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace klx {

template <class Item> class WaitQueue {
public:
    // Never blocks the poster for longer than the lock; an item that cannot be stored is lost,
    // and the run that posted it carries on.
    void Push(Item item) noexcept {
        try {
            {
                std::lock_guard lock(mutex_);
                items_.push_back(std::move(item));
            }
            ready_.notify_all();
        } catch (...) {
        }
    }

    // The oldest item, or nothing when none arrived within the timeout.
    std::optional<Item> WaitPop(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, timeout, [&] { return !items_.empty(); }))
            return std::nullopt;
        Item item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    std::optional<Item> TryPop() { return WaitPop(std::chrono::milliseconds(0)); }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Item> items_;
};

// One run's sink, for front ends without a window and for tests.
class QueueSink : public NotificationSink {
public:
    void Post(NotifyCode code, int32_t value) noexcept override { queue_.Push({code, value}); }

    // Next notification, or nothing when none arrived within the timeout.
    std::optional<Notification> WaitPop(std::chrono::milliseconds timeout) {
        return queue_.WaitPop(timeout);
    }

    std::optional<Notification> TryPop() { return queue_.TryPop(); }

private:
    WaitQueue<Notification> queue_;
};

} // namespace klx
