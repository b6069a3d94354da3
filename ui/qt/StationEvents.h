#pragma once
// Carries the notifications of the station's runs to its window. Every lane posts into a sink of
// its own (MakeLaneSink over this mailbox); the sinks put each (code, value) pair with its lane and
// the moment it was posted into one mailbox, which wakes the window with a single event until the
// window has taken what is there. With 64 loggers reporting at once, one event per notification
// would keep the window's queue so full that the tiles were drawn seconds late; the wake goes at
// the priority of the drawing, so that the two take turns. The moment lets the window tell how long
// a notification took to reach the screen.

#include "app/LaneSink.h"
#include "link/Notifications.h"

#include <QEvent>
#include <QObject>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace klx {

// The mailbox has notifications waiting.
class StationWakeEvent : public QEvent {
public:
    StationWakeEvent();
    static QEvent::Type EventType();
};

struct PostedNotification {
    size_t lane;
    Notification notification;
    std::chrono::steady_clock::time_point postedAt;
};

// The window the lanes post to. Runs may still post while the window goes away (each holds its
// sink, and the sink this box, by shared pointer), so the window detaches it first; a post after
// that is dropped.
class StationMailbox : public LaneMailbox {
public:
    explicit StationMailbox(QObject* target) : target_(target) {}
    void Post(size_t lane, const Notification& n) noexcept override;
    // What has been posted, in the order posted; the next post wakes the window again.
    std::vector<PostedNotification> Take();
    void Detach();

private:
    std::mutex mutex_;
    QObject* target_;
    std::vector<PostedNotification> waiting_;
    bool wakePosted_ = false;
};

} // namespace klx
