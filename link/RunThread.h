#pragma once
// The thread of one run, owned by whoever starts it: Cancel is a stop request, and the thread is
// joined at the latest when its owner goes away. Nothing outlives its owner.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace klx {

class RunThread {
public:
    RunThread() = default;
    // Requests stop and joins.
    ~RunThread();
    RunThread(const RunThread&) = delete;
    RunThread& operator=(const RunThread&) = delete;

    // Joins the run before (it must have ended or be about to) and starts body on a new
    // thread. With stopped the run starts cancelled (a Cancel that came before it). Raises
    // std::system_error when no thread can be made.
    void Start(std::function<void(std::stop_token)> body, bool stopped = false);

    void RequestStop() { stop_.request_stop(); }
    bool StopRequested() const { return stop_.stop_requested(); }
    // True while a body has been started and has not yet returned.
    bool Running() const;
    // Waits until the body has returned, at most timeout; true when it has (or none runs).
    bool WaitFor(std::chrono::milliseconds timeout) const;
    void Join();

private:
    struct Done {
        mutable std::mutex mutex;
        mutable std::condition_variable changed;
        bool running = false;
    };

    std::stop_source stop_;
    std::shared_ptr<Done> done_ = std::make_shared<Done>();
    std::jthread thread_;
};

} // namespace klx
