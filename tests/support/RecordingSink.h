#pragma once
// RecordingSink: a NotificationSink that keeps every (code, value) pair in order, optionally
// writes "post <code> <value>" into a Journal, and lets a test wait (bounded) for the final
// notification of a run that runs on another thread.

#include "link/Notifications.h"
#include "tests/support/Journal.h"
#include "tests/support/NumberedNotification.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace klx::test {

class RecordingSink : public NotificationSink {
public:
    explicit RecordingSink(Journal* journal = nullptr) : journal_(journal) {}

    void Post(NotifyCode code, int32_t value) noexcept override {
        try {
            if (journal_)
                journal_->Add("post " + std::to_string(ToInt(code)) + " " + std::to_string(value));
            {
                std::lock_guard lock(mutex_);
                posted_.push_back({code, value});
            }
            changed_.notify_all();
        } catch (...) {
        }
    }

    std::vector<Notification> Posted() const {
        std::lock_guard lock(mutex_);
        return posted_;
    }

    // Everything posted once a final notification (0, 10, 13) has arrived, or nothing when
    // none came within the timeout.
    std::optional<std::vector<Notification>> WaitForFinal(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        bool done = changed_.wait_for(lock, timeout, [&] {
            for (const auto& n : posted_)
                if (IsFinalNotification(n.code))
                    return true;
            return false;
        });
        if (!done)
            return std::nullopt;
        return posted_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Journal* journal_;
    std::vector<Notification> posted_;
};

} // namespace klx::test
