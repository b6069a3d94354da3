/*
 * Tags each run's notification with its lane number and hands it to one shared mailbox. LaneQueue
 * is a mailbox backed by a wait queue, which the handling thread drains with one bounded wait
 * followed by non-blocking pops.
 */
#include "app/LaneSink.h"

namespace klx {

namespace {

class LaneSink : public NotificationSink {
public:
    LaneSink(std::shared_ptr<LaneMailbox> mailbox, size_t lane)
        : mailbox_(std::move(mailbox)), lane_(lane) {}
    void Post(NotifyCode code, int32_t value) noexcept override {
        mailbox_->Post(lane_, Notification{code, value});
    }

private:
    std::shared_ptr<LaneMailbox> mailbox_;
    // Fixed at creation, so every post through this sink carries the same lane number.
    size_t lane_;
};

} // namespace

std::shared_ptr<NotificationSink> MakeLaneSink(std::shared_ptr<LaneMailbox> mailbox, size_t lane) {
    return std::make_shared<LaneSink>(std::move(mailbox), lane);
}

void LaneQueue::Post(size_t lane, const Notification& n) noexcept {
    queue_.Push(TaggedNotification{lane, n});
}

std::optional<TaggedNotification> LaneQueue::WaitPop(std::chrono::milliseconds wait) {
    return queue_.WaitPop(wait);
}

std::optional<TaggedNotification> LaneQueue::TryPop() {
    return queue_.TryPop();
}

} // namespace klx
