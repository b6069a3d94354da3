#pragma once
// The command-line tool's view of its lanes: each lane shown through a Console of its own, the
// lane's start, what the presenter made of each notification and the tool's remarks, while the
// records go on to the view that wants them (summary, live board, JSON, station).

#include "app/Lane.h"
#include "cli/Console.h"

#include <map>

namespace klx::cli {

// What a run shows when it starts (and starts again): its report line and the progress at 0.
void ShowStart(Console& console, const std::string& port);
// What a run shows for one notification, as the presenter described it.
void ShowStep(Console& console, const Notification& n, const StepView& view);

class LaneConsoles : public LaneObserver {
public:
    // next hears of the records and the end; may be null.
    explicit LaneConsoles(LaneObserver* next = nullptr) : next_(next) {}

    // The lane's Console, in place before the lane starts; it must outlive the lane.
    void Attach(size_t lane, Console& console) { consoles_[lane] = &console; }
    void Detach(size_t lane) { consoles_.erase(lane); }

    void Starting(size_t lane, const std::string& port) override;
    void Show(size_t lane, const Notification& n, const StepView& view) override;
    void Notified(size_t lane, const Notification& n, const RunRecord& record) override;
    void GaveUp(size_t lane) override;
    void Finished(size_t lane, const RunRecord& record) override;

private:
    Console* ConsoleOf(size_t lane) const;

    LaneObserver* next_;
    std::map<size_t, Console*> consoles_;
};

} // namespace klx::cli
