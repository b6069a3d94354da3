#pragma once
// Several updates at once in one thread of the command-line tool, one lane per port: each lane
// has its own controller (so its own run thread, context, repeats and Cancel), its own port
// implementation and its own Console, and a RunRecord of what it came to. The runs post into
// one queue tagged with their lane, so the tool waits on all of them at once, and the pause
// before a communication repeat is a deadline of that lane, not a sleep that would hold up the
// others. Ctrl+C cancels every lane, also a repeat still to come.

#include "app/RunController.h"
#include "app/RunRecord.h"
#include "cli/Console.h"
#include "link/Clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace klx::cli {

struct LaneSetup {
    std::string port;
    UpdateSettings update;
    std::shared_ptr<const Catalogue> catalogue;
    // The lane's own port implementation and the shared clock; io must outlive the lane.
    LinkEnvironment env;
    int32_t maxRestarts = -1;
};

// Who hears of a lane besides its Console: every notification with the record as it then
// stands, and the end.
class LaneObserver {
public:
    virtual ~LaneObserver() = default;
    virtual void Notified([[maybe_unused]] size_t lane, [[maybe_unused]] const Notification& n,
                          [[maybe_unused]] const RunRecord& record) {}
    virtual void Finished(size_t lane, const RunRecord& record) = 0;
};

class LaneSet {
public:
    LaneSet(Clock& clock, LaneObserver& observer, const std::atomic<bool>& interrupted);
    ~LaneSet();
    LaneSet(const LaneSet&) = delete;
    LaneSet& operator=(const LaneSet&) = delete;

    // Starts a run on the lane's port at once; returns the lane's number (counting from 0).
    // console must outlive the lane.
    size_t Add(const LaneSetup& setup, Console& console);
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
    struct Lane;
    struct Queue;
    class Sink;

    void Handle(Lane& lane, size_t number, const Notification& n);
    void Restart(Lane& lane);
    void End(Lane& lane, size_t number);

    Clock& clock_;
    LaneObserver& observer_;
    const std::atomic<bool>& interrupted_;
    std::shared_ptr<Queue> queue_;
    std::map<size_t, std::unique_ptr<Lane>> lanes_;
    size_t next_ = 0;
};

} // namespace klx::cli
