#include "link/Clock.h"

#include <chrono>
#include <thread>

namespace klx {

namespace {

class SteadySystemClock : public Clock {
public:
    void SleepMs(int32_t ms) override {
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    int64_t NowMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

} // namespace

Clock& SystemClock() {
    // Never destroyed: a detached worker may still pause while the program ends.
    static Clock* clock = new SteadySystemClock;
    return *clock;
}

} // namespace klx
