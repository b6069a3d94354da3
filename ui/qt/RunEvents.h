#pragma once
// Carries a run's notifications to the main window: each (code, value) pair becomes a posted
// event, handled on the window's thread in the order posted.

#include "link/Notifications.h"

#include <QEvent>
#include <QObject>

#include <cstdint>
#include <mutex>

namespace klx {

class NotificationEvent : public QEvent {
public:
    NotificationEvent(NotifyCode code, int32_t value);
    static QEvent::Type EventType();

    NotifyCode code;
    int32_t value;
};

// A run may still post while the window goes away (it holds the sink by shared pointer), so the
// window detaches itself first; a post after that is dropped.
class WindowNotificationSink : public NotificationSink {
public:
    explicit WindowNotificationSink(QObject* target);
    void Post(NotifyCode code, int32_t value) noexcept override;
    void Detach();

private:
    std::mutex mutex_;
    QObject* target_;
};

} // namespace klx
