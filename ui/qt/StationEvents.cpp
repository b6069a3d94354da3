#include "ui/qt/StationEvents.h"

#include <QCoreApplication>

namespace klx {

StationWakeEvent::StationWakeEvent() : QEvent(EventType()) {}

QEvent::Type StationWakeEvent::EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void StationMailbox::Post(size_t lane, const Notification& n) noexcept {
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

} // namespace klx
