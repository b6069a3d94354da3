#include "link/Clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace klx {

namespace {

class SteadySystemClock : public Clock {
public:
    void SleepMs(int32_t ms, const std::stop_token& stop) override {
        if (ms <= 0)
            return;
        // Each pause has its own waiting place, so pauses of several runs never meet. The stop
        // request wakes it through a callback of its own rather than condition_variable_any's
        // stop-token wait, which the MinGW standard library does not reliably wake.
        std::mutex mutex;
        std::condition_variable wake;
        bool stopped = false;
        std::stop_callback onStop(stop, [&] {
            {
                std::lock_guard guard(mutex);
                stopped = true;
            }
            wake.notify_all();
        });
        // Unlocked before the callback is unregistered: a callback running at that moment
        // finishes first, and it needs the mutex.
        std::unique_lock lock(mutex);
        wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopped; });
    }

    int64_t NowMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

} // namespace

Clock& SystemClock() {
    static SteadySystemClock clock;
    return clock;
}

} // namespace klx
