#pragma once
// ControlRecorder: a ControlTap that keeps every control event with its time, its texts copied
// (an event's texts live only as long as the call), so that a test compares the whole sequence
// with the events it expects. Safe to use from a worker thread.

#include "link/PortEvents.h"

#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace klx::test {

struct StampedEvent {
    int64_t ms = 0;
    ControlEvent event;
    bool operator==(const StampedEvent&) const = default;
};

class ControlRecorder : public ControlTap {
public:
    void OnControl(int64_t ms, const ControlEvent& event) noexcept override {
        std::lock_guard lock(mutex_);
        ControlEvent kept = event;
        if (auto* open = std::get_if<OpenEvent>(&kept))
            open->name = Keep(open->name);
        if (auto* connect = std::get_if<ConnectEvent>(&kept))
            connect->address = Keep(connect->address);
        events_.push_back({ms, kept});
    }

    std::vector<StampedEvent> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The events of one kind, without their times.
    template <class Event> std::vector<Event> Of() const {
        std::lock_guard lock(mutex_);
        std::vector<Event> found;
        for (const StampedEvent& e : events_)
            if (const auto* event = std::get_if<Event>(&e.event))
                found.push_back(*event);
        return found;
    }

private:
    std::string_view Keep(std::string_view text) { return texts_.emplace_back(text); }

    mutable std::mutex mutex_;
    std::deque<std::string> texts_;
    std::vector<StampedEvent> events_;
};

} // namespace klx::test
