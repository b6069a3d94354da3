#pragma once
// What every run must leave behind, whatever its replies were: exactly one final
// notification, the last one posted, and the port closed once.

#include "FuzzPortIo.h"

#include "link/Notifications.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace klx::fuzz {

class CollectingSink : public NotificationSink {
public:
    void Post(NotifyCode code, int32_t value) noexcept override {
        std::lock_guard lock(mutex_);
        posted_.push_back({code, value});
    }
    std::vector<Notification> Posted() const {
        std::lock_guard lock(mutex_);
        return posted_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Notification> posted_;
};

inline void CheckRunEnded(const CollectingSink& sink, const FuzzPortIo& io) {
    const std::vector<Notification> posted = sink.Posted();
    // KLX_FUZZ_TRACE=1 shows what a single input made of the run (for checking seeds).
    static const bool trace = std::getenv("KLX_FUZZ_TRACE") != nullptr;
    if (trace) {
        for (const Notification& n : posted)
            if (n.code != NotifyCode::Progress)
                std::fprintf(stderr, "post %d %d\n", ToInt(n.code), n.value);
    }
    int finals = 0;
    for (const Notification& n : posted)
        finals += IsFinalNotification(n.code);
    if (finals != 1 || !IsFinalNotification(posted.back().code))
        __builtin_trap();
    // Failure 30 never travels as a value of notification 10.
    if (posted.back().code == NotifyCode::Failure &&
        FailureOf(posted.back()) == FailureCode::Communication)
        __builtin_trap();
    if (io.IsOpen() || io.Opens() != 1 || io.BadCloses() != 0)
        __builtin_trap();
}

} // namespace klx::fuzz
