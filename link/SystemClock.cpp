#include "link/Clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace klx {

namespace {

class SteadySystemClock : public Clock {
public:
    void SleepMs(int32_t ms, const std::stop_token& stop) override {
        if (ms <= 0)
            return;
        // Each pause has its own waiting place, so pauses of several runs never meet.
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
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
