#pragma once
// Carries worker notifications to the main window: each (code, value) pair becomes a posted
// event, handled on the window's thread in the order posted.

#include "link/Notifications.h"

#include <QEvent>
#include <QObject>

#include <cstdint>
#include <mutex>

namespace klx {

class WorkerNotifyEvent : public QEvent {
public:
    WorkerNotifyEvent(int32_t code, int32_t value);
    static QEvent::Type EventType();

    int32_t code;
    int32_t value;
};

// The worker may outlive the window (it holds the sink by shared pointer), so the window
// detaches itself before it goes away; a post after that is dropped.
class WindowNotificationSink : public NotificationSink {
public:
    explicit WindowNotificationSink(QObject* target);
    void post(int32_t code, int32_t value) noexcept override;
    void Detach();

private:
    std::mutex mutex_;
    QObject* target_;
};

} // namespace klx
