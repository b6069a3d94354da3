#include "ui/qt/RunEvents.h"

#include <QCoreApplication>

namespace klx {

NotificationEvent::NotificationEvent(NotifyCode code, int32_t value)
    : QEvent(EventType()), code(code), value(value) {}

QEvent::Type NotificationEvent::EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

WindowNotificationSink::WindowNotificationSink(QObject* target) : target_(target) {}

void WindowNotificationSink::Post(NotifyCode code, int32_t value) noexcept {
    try {
        // Held while posting: the window cannot be destroyed between the test and the post.
        std::lock_guard lock(mutex_);
        if (target_ != nullptr)
            QCoreApplication::postEvent(target_, new NotificationEvent(code, value));
    } catch (...) {
        // A notification that cannot be posted is lost; the run carries on.
    }
}

void WindowNotificationSink::Detach() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
}

} // namespace klx
