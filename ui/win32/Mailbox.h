#pragma once
// Carries what runs' threads report to the window's thread: a run puts each entry into the
// mailbox and wakes the window (a posted window message); the window takes them out in the order
// posted. The window is woken once per batch, so a fast run cannot fill the thread's message
// queue. A wake the system refuses (the thread's message queue full: PostMessageW fails) is not
// counted as one: the next post tries again, and the window drains the mailbox on a timer as
// well, so that a run's last entry still arrives when its wake was the one refused.

#include "app/LaneSink.h"
#include "link/Notifications.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace klx::win32 {

template <typename Entry> class Mailbox {
public:
    // wake is called from the posting thread while the window has not been woken; it must not
    // block, and says whether the wake-up was delivered.
    explicit Mailbox(std::function<bool()> wake) : wake_(std::move(wake)) {}

    void Post(Entry entry) noexcept {
        try {
            // Held while waking: Detach cannot slip in between the test and the call.
            std::lock_guard lock(mutex_);
            if (!wake_)
                return;
            queue_.push_back(std::move(entry));
            if (!woken_)
                woken_ = wake_();
        } catch (...) {
            // An entry that cannot be stored is lost; the run carries on.
        }
    }

    // The oldest entry not yet taken.
    std::optional<Entry> Take() {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            // The next post wakes the window again.
            woken_ = false;
            return std::nullopt;
        }
        std::optional<Entry> next(std::move(queue_.front()));
        queue_.pop_front();
        return next;
    }

    // A run may still post while the window goes away (it holds the mailbox by shared pointer):
    // after Detach nothing is kept and nobody is woken.
    void Detach() {
        std::lock_guard lock(mutex_);
        wake_ = nullptr;
        queue_.clear();
    }

private:
    std::mutex mutex_;
    std::deque<Entry> queue_;
    std::function<bool()> wake_;
    bool woken_ = false;
};

// The main window's one run posts its notifications as they are.
class NotificationMailbox : public Mailbox<Notification>, public NotificationSink {
public:
    using Mailbox::Mailbox;
    void Post(NotifyCode code, int32_t value) noexcept override { Mailbox::Post({code, value}); }
};

// A station's notification with the lane it came from and the moment it was posted, so that the
// window can tell how long it took to reach its tile on the screen.
struct LaneNotification {
    size_t lane = 0;
    Notification notification{};
    // From the stamp function at the post; 0 without one.
    int64_t postedAt = 0;
};

// A station's lanes post into this mailbox through the model's lane sinks (MakeLaneSink), each
// notification tagged with its lane and stamped as it comes.
class StationMailbox : public Mailbox<LaneNotification>, public LaneMailbox {
public:
    // stamp: a monotonic time for postedAt; may be empty.
    StationMailbox(std::function<bool()> wake, std::function<int64_t()> stamp)
        : Mailbox(std::move(wake)), stamp_(std::move(stamp)) {}
    void Post(size_t lane, const Notification& n) noexcept override {
        Mailbox::Post({lane, n, stamp_ ? stamp_() : 0});
    }

private:
    std::function<int64_t()> stamp_;
};

} // namespace klx::win32
