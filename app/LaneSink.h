#pragma once
// The notifications of many lanes on their way to the one thread that handles them: every lane's
// runs post through a sink of their own, which tags each notification with the lane and hands it
// to one mailbox. The mailbox is the front end's (a window's event queue, a waiting queue); the
// sinks keep it alive, since runs may still post while their front end goes away.

#include "link/NotificationQueue.h"
#include "link/Notifications.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace klx {

struct TaggedNotification {
    size_t lane = 0;
    Notification notification{};
};

// Where the lanes' sinks post; Post is called from the runs' threads and must not block.
class LaneMailbox {
public:
    virtual ~LaneMailbox() = default;
    virtual void Post(size_t lane, const Notification& n) noexcept = 0;
};

// One lane's sink over a mailbox.
std::shared_ptr<NotificationSink> MakeLaneSink(std::shared_ptr<LaneMailbox> mailbox, size_t lane);

// A mailbox that the handling thread waits on (the command line, the tests, a lane set).
class LaneQueue : public LaneMailbox {
public:
    void Post(size_t lane, const Notification& n) noexcept override;
    // The first notification within at most wait, then none.
    std::optional<TaggedNotification> WaitPop(std::chrono::milliseconds wait);
    std::optional<TaggedNotification> TryPop();

private:
    WaitQueue<TaggedNotification> queue_;
};

} // namespace klx
