// Whole updates on a port that is already served by a simulated logger (or a real one), with the
// system's own port backend: the time of a run beyond the pauses the protocol prescribes, per
// exchange. It needs nothing but the port, so the same measurement runs in the Linux build on the
// simulator's pseudo-terminal and in the Windows build under Wine on a COM port mapped to it
// (scripts/bench-windows.sh puts the two side by side).
//
// Usage: update_port_bench --port PORT [--rounds N]   (default 3 rounds; the quickest counts)

#include "bootloader/UpdateRun.h"
#include "firmware/Catalogue.h"
#include "link/NotificationQueue.h"
#include "link/RunThread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

double SecondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Counts the exchanges and takes the pauses as long as they really last, and the times from one
// write to the next where no pause lies between: one exchange each, with all the work around it.
class Recorder : public klx::WireTap, public klx::Clock {
public:
    void OnWire(klx::WireDirection direction, klx::WireKind, const uint8_t*,
                uint32_t) noexcept override {
        if (direction != klx::WireDirection::Sent)
            return;
        std::lock_guard lock(mutex_);
        const auto now = SteadyClock::now();
        if (started_ && !paused_)
            cycles.push_back(std::chrono::duration<double, std::micro>(now - last_).count());
        started_ = true;
        paused_ = false;
        last_ = now;
        ++exchanges;
    }
    void SleepMs(int32_t ms, const std::stop_token& stop) override {
        {
            std::lock_guard lock(mutex_);
            paused_ = true;
        }
        const auto start = SteadyClock::now();
        klx::SystemClock().SleepMs(ms, stop);
        std::lock_guard lock(mutex_);
        sleptSeconds += SecondsSince(start);
    }
    int64_t NowMs() override { return klx::SystemClock().NowMs(); }

    int64_t exchanges = 0;
    double sleptSeconds = 0;
    std::vector<double> cycles;

private:
    std::mutex mutex_;
    bool started_ = false, paused_ = false;
    SteadyClock::time_point last_;
};

struct Round {
    bool ok = false;
    double seconds = 0;
};

Round TimedUpdate(const std::string& port, Recorder& recorder) {
    auto sink = std::make_shared<klx::QueueSink>();
    klx::UpdateRunContext context;
    context.port = port;
    context.catalogue = std::make_shared<const klx::Catalogue>();
    context.sink = sink;
    context.env.clock = &recorder;
    context.env.tap = &recorder;
    klx::RunThread run;
    const auto start = SteadyClock::now();
    run.Start([context](std::stop_token stop) { klx::RunUpdate(context, std::move(stop)); });
    Round round;
    while (auto n = sink->WaitPop(std::chrono::minutes(10))) {
        if (klx::IsFinalNotification(n->code)) {
            round.seconds = SecondsSince(start);
            round.ok = n->code == klx::NotifyCode::Success;
            if (!round.ok)
                std::fprintf(stderr, "run ended with notification %d, value %d\n",
                             klx::ToInt(n->code), n->value);
            break;
        }
    }
    run.WaitFor(std::chrono::seconds(5));
    return round;
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    std::string port;
    int rounds = 3;
    bool usage = false;
    for (int i = 1; i < argc && !usage; ++i) {
        const std::string a = argv[i];
        if (a == "--port" && i + 1 < argc)
            port = argv[++i];
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            usage = true;
    }
    if (usage || port.empty()) {
        std::fprintf(stderr, "usage: update_port_bench --port PORT [--rounds N]\n");
        return 2;
    }
    double best = 1e9, run = 0;
    int64_t exchanges = 0;
    std::vector<double> cycles;
    for (int r = 0; r < rounds; ++r) {
        Recorder recorder;
        const Round round = TimedUpdate(port, recorder);
        if (!round.ok)
            return 1;
        const double beyond = round.seconds - recorder.sleptSeconds;
        if (beyond < best) {
            best = beyond;
            run = round.seconds;
        }
        exchanges = recorder.exchanges;
        cycles.insert(cycles.end(), recorder.cycles.begin(), recorder.cycles.end());
    }
    std::printf("%9s %9s %12s %14s %14s\n", "exchanges", "run s", "beyond s", "per exch. us",
                "median exch. us");
    std::printf("%9lld %9.3f %12.3f %14.1f %14.1f\n", static_cast<long long>(exchanges), run, best,
                best / static_cast<double>(exchanges) * 1e6, Median(cycles));
    return 0;
}
