#include "ui/win32/StationMailbox.h"

namespace klx {

namespace {

class LaneSink : public NotificationSink {
public:
    LaneSink(std::shared_ptr<StationMailbox> mailbox, size_t lane)
        : mailbox_(std::move(mailbox)), lane_(lane) {}
    void Post(NotifyCode code, int32_t value) noexcept override {
        mailbox_->Post(lane_, code, value);
    }

private:
    std::shared_ptr<StationMailbox> mailbox_;
    size_t lane_;
};

} // namespace

StationMailbox::StationMailbox(std::function<bool()> wake, std::function<int64_t()> stamp)
    : wake_(std::move(wake)), stamp_(std::move(stamp)) {}

std::shared_ptr<NotificationSink> StationMailbox::SinkFor(size_t lane) {
    return std::make_shared<LaneSink>(shared_from_this(), lane);
}

void StationMailbox::Post(size_t lane, NotifyCode code, int32_t value) noexcept {
    try {
        // Held while waking: Detach cannot slip in between the test and the call.
        std::lock_guard lock(mutex_);
        if (!wake_)
            return;
        queue_.push_back({lane, {code, value}, stamp_ ? stamp_() : 0});
        if (!woken_)
            woken_ = wake_();
    } catch (...) {
        // A notification that cannot be stored is lost; the run carries on.
    }
}

std::optional<LaneNotification> StationMailbox::Take() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) {
        // The next post wakes the window again.
        woken_ = false;
        return std::nullopt;
    }
    LaneNotification next = queue_.front();
    queue_.pop_front();
    return next;
}

void StationMailbox::Detach() {
    std::lock_guard lock(mutex_);
    wake_ = nullptr;
    queue_.clear();
}

} // namespace klx
