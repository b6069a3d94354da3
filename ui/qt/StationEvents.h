#pragma once
// Carries the notifications of the station's runs to its window: every lane posts into a sink of
// its own that tags each (code, value) pair with the lane and the moment it was posted, handled on
// the window's thread in the order posted. The moment lets the window tell how long a
// notification took to reach the screen.

#include "link/Notifications.h"

#include <QEvent>
#include <QObject>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>

namespace klx {

class StationNotificationEvent : public QEvent {
public:
    StationNotificationEvent(size_t lane, Notification n, std::chrono::steady_clock::time_point at);
    static QEvent::Type EventType();

    size_t lane;
    Notification notification;
    std::chrono::steady_clock::time_point postedAt;
};

// The window the lanes post to. Runs may still post while the window goes away (each holds its
// sink, and the sink this box, by shared pointer), so the window detaches it first; a post after
// that is dropped.
class StationMailbox {
public:
    explicit StationMailbox(QObject* target) : target_(target) {}
    void Post(size_t lane, Notification n) noexcept;
    void Detach();

private:
    std::mutex mutex_;
    QObject* target_;
};

// One lane's sink over the window's mailbox.
std::shared_ptr<NotificationSink> MakeStationSink(std::shared_ptr<StationMailbox> mailbox,
                                                  size_t lane);

} // namespace klx
