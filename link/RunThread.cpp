/*
 * Runs a body on a jthread and tracks whether it is still running through a shared Done block.
 * This lets Running and WaitFor answer without joining the thread.
 */
#include "link/RunThread.h"

#include <utility>

namespace klx {

// Stops first, then joins, so the body sees the stop before its owner waits for it.
RunThread::~RunThread() {
    RequestStop();
    Join();
}

void RunThread::Start(std::function<void(std::stop_token)> body, bool stopped) {
    Join();
    // A fresh stop_source for each run, so a stop requested on the previous run does not carry
    // over.
    stop_ = std::stop_source();
    if (stopped)
        stop_.request_stop();
    {
        std::lock_guard lock(done_->mutex);
        // Set before the thread exists, so Running is already true when Start returns.
        done_->running = true;
    }
    try {
        thread_ = std::jthread(
            [body = std::move(body), token = stop_.get_token(), done = done_]() mutable {
                body(std::move(token));
                {
                    std::lock_guard lock(done->mutex);
                    done->running = false;
                }
                done->changed.notify_all();
            });
    } catch (...) {
        // If the thread cannot be made, the flag is put back so that waiters do not hang.
        std::lock_guard lock(done_->mutex);
        done_->running = false;
        throw;
    }
}

bool RunThread::Running() const {
    std::lock_guard lock(done_->mutex);
    return done_->running;
}

bool RunThread::WaitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(done_->mutex);
    return done_->changed.wait_for(lock, timeout, [&] { return !done_->running; });
}

void RunThread::Join() {
    if (thread_.joinable())
        thread_.join();
}

} // namespace klx
