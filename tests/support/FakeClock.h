#pragma once
// FakeClock: a klx::Clock that never sleeps. Every SleepMs is recorded and advances a virtual
// time, so the pauses of the protocol can be asserted exactly and a test with many time-outs
// still runs in microseconds. Optionally writes "sleep <ms>" into a Journal and calls a hook on
// each sleep (e.g. to press Cancel in the middle of a pause). Safe to use from a worker thread.

#include "link/Clock.h"
#include "tests/support/Journal.h"

#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <stop_token>
#include <vector>

namespace klx::test {

class FakeClock : public Clock {
public:
    explicit FakeClock(Journal* journal = nullptr) : journal_(journal) {}

    void SleepMs(int32_t ms, const std::stop_token& stop = {}) override {
        std::shared_ptr<std::function<void(int32_t, const std::stop_token&)>> hook;
        {
            std::lock_guard lock(mutex_);
            sleeps_.push_back(ms);
            now_ += ms;
            hook = onSleep_;
        }
        if (journal_)
            journal_->Add("sleep " + std::to_string(ms));
        if (hook && *hook)
            (*hook)(ms, stop);
    }

    int64_t NowMs() override {
        std::lock_guard lock(mutex_);
        return now_;
    }

    // Moves the virtual time on without recording a sleep.
    void Advance(int64_t ms) {
        std::lock_guard lock(mutex_);
        now_ += ms;
    }

    std::vector<int32_t> Sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

    int64_t TotalSleptMs() const {
        std::lock_guard lock(mutex_);
        return std::accumulate(sleeps_.begin(), sleeps_.end(), int64_t{0});
    }

    void ClearSleeps() {
        std::lock_guard lock(mutex_);
        sleeps_.clear();
    }

    void OnSleep(std::function<void(int32_t)> hook) {
        OnSleepWithStop(
            [hook = std::move(hook)](int32_t ms, const std::stop_token&) mutable { hook(ms); });
    }
    // The same with the stop token of the pause, so that a hook can wait for a Cancel that
    // another thread makes of what it did (the Ctrl+C of a front end during a pause).
    void OnSleepWithStop(std::function<void(int32_t, const std::stop_token&)> hook) {
        std::lock_guard lock(mutex_);
        onSleep_ =
            std::make_shared<std::function<void(int32_t, const std::stop_token&)>>(std::move(hook));
    }

private:
    mutable std::mutex mutex_;
    Journal* journal_;
    std::vector<int32_t> sleeps_;
    int64_t now_ = 0;
    // Shared, so a hook with state of its own keeps it from one sleep to the next.
    std::shared_ptr<std::function<void(int32_t, const std::stop_token&)>> onSleep_;
};

} // namespace klx::test
