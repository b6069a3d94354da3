#include "app/LaneSet.h"

#include <algorithm>
#include <chrono>

namespace klx {

LaneSet::LaneSet(Clock& clock, LaneObserver& observer, const std::atomic<bool>& interrupted,
                 Pause pause)
    : clock_(clock), observer_(observer), interrupted_(interrupted), pause_(pause),
      queue_(std::make_shared<LaneQueue>()) {}

LaneSet::~LaneSet() = default;

size_t LaneSet::Add(const LaneSetup& setup) {
    const size_t number = next_++;
    auto lane =
        std::make_unique<Lane>(setup, MakeLaneSink(queue_, number), clock_, &observer_, number);
    Lane& added = *lane;
    // In the set before it starts: its run may report at once.
    lanes_.emplace(number, std::move(lane));
    added.Start(interrupted_.load());
    return number;
}

size_t LaneSet::Running() const {
    size_t running = 0;
    for (const auto& [number, lane] : lanes_)
        running += lane->Finished() ? 0 : 1;
    return running;
}

void LaneSet::Forget(size_t lane) {
    const auto it = lanes_.find(lane);
    if (it != lanes_.end() && it->second->Finished())
        lanes_.erase(it);
}

void LaneSet::Pump(int32_t waitMs) {
    const bool interrupted = interrupted_.load();
    int64_t wait = waitMs;
    for (auto& [number, lane] : lanes_) {
        if (lane->Finished())
            continue;
        // Looked at on every pass: a busy run leaves no quiet moment. A repeat after a Ctrl+C
        // starts (cancelled) at once rather than after its pause.
        if (interrupted)
            lane->Cancel();
        if (lane->RepeatPending() && (interrupted || lane->RepeatDue()))
            lane->StartRepeat(interrupted_.load());
        else if (lane->RepeatPending())
            wait = std::min(wait, lane->RepeatPauseLeftMs());
    }
    // Everything that has arrived, waiting at most once.
    auto item = queue_->WaitPop(std::chrono::milliseconds(std::max<int64_t>(wait, 0)));
    while (item) {
        const auto it = lanes_.find(item->lane);
        if (it != lanes_.end() && !it->second->Finished()) {
            Lane& lane = *it->second;
            const LaneStep step = lane.Handle(item->notification);
            if (pause_ == Pause::Sleep && step.next == RunController::Next::RepeatAfterPause) {
                clock_.SleepMs(kCommRestartWaitMs);
                // A Ctrl+C during the pause makes the repeat start cancelled.
                lane.StartRepeat(interrupted_.load());
            }
        }
        item = queue_->TryPop();
    }
    for (auto& [number, lane] : lanes_)
        if (lane->SilentFor(runSilenceLimitMs))
            lane->GiveUp();
}

} // namespace klx
