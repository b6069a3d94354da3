#pragma once
// Several lanes driven from one thread of a front end, one lane per port: each has its own
// controller (so its own run thread, context, repeats and Cancel) and its own port. The runs
// post into one queue tagged with their lane, so the front end waits on all of them at once,
// and the pause before a communication repeat is a deadline of that lane, not a sleep that
// would hold up the others. The interrupt flag (Ctrl+C) cancels every lane, also a repeat still
// to come.

#include "app/Lane.h"
#include "app/LaneSink.h"
#include "link/Clock.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

namespace klx {

class LaneSet {
public:
    enum class Pause {
        // The pause before a communication repeat is a deadline of its lane; an interrupt
        // starts the repeat (cancelled) at once.
        Deadline,
        // The pause is slept on the clock as it comes, whole, the interrupt notwithstanding:
        // the single-port command line has always waited so, and with one lane nothing else
        // is held up.
        Sleep,
    };

    LaneSet(Clock& clock, LaneObserver& observer, const std::atomic<bool>& interrupted,
            Pause pause = Pause::Deadline);
    ~LaneSet();
    LaneSet(const LaneSet&) = delete;
    LaneSet& operator=(const LaneSet&) = delete;

    // Starts a run on the lane's port at once (cancelled while interrupted); returns the
    // lane's number (counting from 0).
    size_t Add(const LaneSetup& setup);
    // Handles what the runs posted within at most waitMs, and starts the repeats that are due.
    void Pump(int32_t waitMs);
    // The number the next Add will give.
    size_t NextNumber() const { return next_; }
    // Lanes still going (a run going or a repeat due).
    size_t Running() const;
    // A finished lane is dropped; its number is not used again.
    void Forget(size_t lane);

    // Upper bound of a run's silence before its lane gives up on it (a run always ends with a
    // final notification; this only guards against a fault).
    int32_t runSilenceLimitMs = 10 * 60 * 1000;

private:
    // The runs post from their threads while the lanes' sinks hold the queue: it lives as long
    // as the last of them.

    Clock& clock_;
    LaneObserver& observer_;
    const std::atomic<bool>& interrupted_;
    Pause pause_;
    std::shared_ptr<LaneQueue> queue_;
    std::map<size_t, std::unique_ptr<Lane>> lanes_;
    size_t next_ = 0;
};

} // namespace klx
