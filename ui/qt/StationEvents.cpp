#include "ui/qt/StationEvents.h"

#include <QCoreApplication>

namespace klx {

namespace {

class LaneSink : public NotificationSink {
public:
    LaneSink(std::shared_ptr<StationMailbox> mailbox, size_t lane)
        : mailbox_(std::move(mailbox)), lane_(lane) {}
    void Post(NotifyCode code, int32_t value) noexcept override {
        mailbox_->Post(lane_, Notification{code, value});
    }

private:
    std::shared_ptr<StationMailbox> mailbox_;
    size_t lane_;
};

} // namespace

StationWakeEvent::StationWakeEvent() : QEvent(EventType()) {}

QEvent::Type StationWakeEvent::EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void StationMailbox::Post(size_t lane, Notification n) noexcept {
    try {
        // Held while posting: the window cannot be destroyed between the test and the post.
        std::lock_guard lock(mutex_);
        if (target_ == nullptr)
            return;
        waiting_.push_back({lane, n, std::chrono::steady_clock::now()});
        if (!wakePosted_) {
            QCoreApplication::postEvent(target_, new StationWakeEvent, Qt::LowEventPriority);
            wakePosted_ = true;
        }
    } catch (...) {
        // A notification that cannot be posted is lost; the run carries on.
    }
}

std::vector<PostedNotification> StationMailbox::Take() {
    std::lock_guard lock(mutex_);
    wakePosted_ = false;
    std::vector<PostedNotification> taken;
    taken.swap(waiting_);
    return taken;
}

void StationMailbox::Detach() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
    waiting_.clear();
}

std::shared_ptr<NotificationSink> MakeStationSink(std::shared_ptr<StationMailbox> mailbox,
                                                  size_t lane) {
    return std::make_shared<LaneSink>(std::move(mailbox), lane);
}

} // namespace klx
