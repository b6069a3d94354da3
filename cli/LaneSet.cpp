/*
 * Runs several update lanes at once and handles their notifications on the caller's thread. Each
 * lane's RunController posts through a Sink into one shared queue, tagged with the lane number.
 * Pump, called repeatedly, starts due repeats, drains the queue into Handle, and gives up lanes
 * that stayed silent too long. Handle lets the controller choose the step, updates the record,
 * shows it on the lane's Console and tells the observer. Finished lanes stay in the set until
 * Forget removes them.
 */
#include "cli/LaneSet.h"

#include "cli/ExitStatus.h"
#include "cli/UpdateSession.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace klx::cli {

namespace {
using SteadyClock = std::chrono::steady_clock;
}

// Every lane's notifications in the order they were posted, each with its lane.
struct LaneSet::Queue {
    struct Item {
        size_t lane;
        Notification n;
    };
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Item> items;

    // Waits up to timeout for an item; a zero timeout only checks, which is how Pump drains what
    // has arrived without blocking again.
    std::optional<Item> WaitPop(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        if (!ready.wait_for(lock, timeout, [&] { return !items.empty(); }))
            return std::nullopt;
        Item item = items.front();
        items.pop_front();
        return item;
    }
};

// Holds the queue by shared pointer, so the queue lives as long as any sink that may still post to
// it.
class LaneSet::Sink : public NotificationSink {
public:
    Sink(std::shared_ptr<Queue> queue, size_t lane) : queue_(std::move(queue)), lane_(lane) {}
    void Post(NotifyCode code, int32_t value) noexcept override {
        try {
            {
                std::lock_guard lock(queue_->mutex);
                queue_->items.push_back({lane_, {code, value}});
            }
            // Notified outside the lock, so the woken thread can take the mutex at once.
            queue_->ready.notify_all();
        } catch (...) {
            // A notification that cannot be stored is lost; the run carries on.
        }
    }

private:
    std::shared_ptr<Queue> queue_;
    size_t lane_;
};

struct LaneSet::Lane {
    LaneSetup setup;
    Console& console;
    RunRecord record;
    SteadyClock::time_point started;
    int64_t lastHeardMs = 0;
    // When the pause before a communication repeat is over; nothing while none is due.
    std::optional<int64_t> repeatAtMs;
    bool repeatNow = false;
    // Last, so that the run's thread is joined before the rest goes away.
    std::unique_ptr<RunController> controller;
};

LaneSet::LaneSet(Clock& clock, LaneObserver& observer, const std::atomic<bool>& interrupted)
    : clock_(clock), observer_(observer), interrupted_(interrupted),
      queue_(std::make_shared<Queue>()) {}

LaneSet::~LaneSet() = default;

size_t LaneSet::Add(const LaneSetup& setup, Console& console) {
    // Lane numbers only count up, so a forgotten lane's number is never handed out again.
    const size_t number = next_++;
    // lastHeardMs starts at the time of adding, so the silence limit applies even before the first
    // notification.
    auto lane = std::unique_ptr<Lane>(new Lane{setup,
                                               console,
                                               RunRecord(setup.port),
                                               SteadyClock::now(),
                                               clock_.NowMs(),
                                               {},
                                               false,
                                               nullptr});
    lane->controller = std::make_unique<RunController>(RunControllerSetup{
        std::make_shared<Sink>(queue_, number), setup.env, setup.maxRestarts, true});
    ShowStart(console, setup.port);
    // The lane is stored only after Start; anything it posts meanwhile waits in the queue until
    // the next Pump.
    lane->controller->Start(setup.port, setup.update, setup.catalogue, interrupted_.load());
    lanes_.emplace(number, std::move(lane));
    return number;
}

size_t LaneSet::Running() const {
    size_t running = 0;
    for (const auto& [number, lane] : lanes_)
        running += lane->record.finished ? 0 : 1;
    return running;
}

void LaneSet::Forget(size_t lane) {
    const auto it = lanes_.find(lane);
    // Only a finished lane can be removed; for a lane still running the call does nothing.
    if (it != lanes_.end() && it->second->record.finished)
        lanes_.erase(it);
}

void LaneSet::Restart(Lane& lane) {
    // Both repeat triggers are cleared first, so Pump does not start the same repeat again on its
    // next pass.
    lane.repeatAtMs.reset();
    lane.repeatNow = false;
    ShowStart(lane.console, lane.setup.port);
    // A Ctrl+C during the pause makes the repeat start cancelled.
    if (interrupted_.load())
        lane.controller->Cancel();
    lane.controller->Repeat(lane.controller->Settings());
}

void LaneSet::End(Lane& lane, size_t number) {
    // started is set once at Add, so the duration covers every repeat of the lane.
    lane.record.seconds = std::chrono::duration<double>(SteadyClock::now() - lane.started).count();
    observer_.Finished(number, lane.record);
}

void LaneSet::Handle(Lane& lane, size_t number, const Notification& n) {
    // Any notification, progress or not, resets the silence clock.
    lane.lastHeardMs = clock_.NowMs();
    const RunController::Step step = lane.controller->Handle(n, lane.setup.port);
    lane.record.Take(n, step, *lane.controller);
    ShowStep(lane.console, n, step, lane.setup.maxRestarts);
    observer_.Notified(number, n, lane.record);
    switch (step.next) {
    case RunController::Next::None:
        break;
    case RunController::Next::Finished:
        End(lane, number);
        break;
    case RunController::Next::RepeatAfterPause:
        // The pause counts from now; Pump shortens its queue wait so that it wakes when the pause
        // ends.
        lane.repeatAtMs = clock_.NowMs() + kCommRestartWaitMs;
        break;
    case RunController::Next::RepeatNow:
        lane.repeatNow = true;
        break;
    }
}

void LaneSet::Pump(int32_t waitMs) {
    // Read once, so every lane in this pass sees the same interruption state.
    const bool interrupted = interrupted_.load();
    int64_t now = clock_.NowMs();
    int64_t wait = waitMs;
    for (auto& [number, lane] : lanes_) {
        if (lane->record.finished)
            continue;
        // Looked at on every pass: a busy run leaves no quiet moment. A repeat after a Ctrl+C
        // starts (cancelled) at once rather than after its pause.
        if (interrupted)
            lane->controller->Cancel();
        // A repeat due at 5000 ms with now at 4200 ms lowers the wait to 800 ms, so the queue wait
        // ends in time to start it.
        if (lane->repeatNow || (lane->repeatAtMs && (interrupted || *lane->repeatAtMs <= now)))
            Restart(*lane);
        else if (lane->repeatAtMs)
            wait = std::min(wait, *lane->repeatAtMs - now);
    }
    // Everything that has arrived, waiting at most once.
    auto item = queue_->WaitPop(std::chrono::milliseconds(std::max<int64_t>(wait, 0)));
    while (item) {
        const auto it = lanes_.find(item->lane);
        // Items from lanes already finished or forgotten are dropped.
        if (it != lanes_.end() && !it->second->record.finished)
            Handle(*it->second, item->lane, item->n);
        item = queue_->WaitPop(std::chrono::milliseconds(0));
    }
    now = clock_.NowMs();
    for (auto& [number, lane] : lanes_) {
        // A lane waiting for a repeat is not judged silent, since no notifications come during its
        // pause.
        if (lane->record.finished || lane->repeatAtMs || lane->repeatNow ||
            now - lane->lastHeardMs < runSilenceLimitMs)
            continue;
        lane->console.Note("the run stopped reporting; giving up");
        // Cancel is only requested; the record is finished at once without waiting for the run,
        // and any later items from it are dropped by the finished check above.
        lane->controller->Cancel();
        lane->record.Finish(kExitFatal, "the run stopped reporting");
        End(*lane, number);
    }
}

} // namespace klx::cli
