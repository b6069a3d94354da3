#include "ui/WorkerEvents.h"

#include <QCoreApplication>

namespace klx {

WorkerNotifyEvent::WorkerNotifyEvent(int32_t code, int32_t value)
    : QEvent(EventType()), code(code), value(value) {}

QEvent::Type WorkerNotifyEvent::EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

WindowNotificationSink::WindowNotificationSink(QObject* target) : target_(target) {}

void WindowNotificationSink::post(int32_t code, int32_t value) noexcept {
    try {
        // Held while posting: the window cannot be destroyed between the test and the post.
        std::lock_guard lock(mutex_);
        if (target_ != nullptr)
            QCoreApplication::postEvent(target_, new WorkerNotifyEvent(code, value));
    } catch (...) {
        // A notification that cannot be posted is lost; the worker carries on.
    }
}

void WindowNotificationSink::Detach() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
}

} // namespace klx
