#include "cli/UpdateSession.h"

#include "app/LaneSet.h"
#include "cli/ExitStatus.h"
#include "cli/LaneConsoles.h"

namespace klx::cli {

namespace {

// A Ctrl+C is looked at this often while a run is quiet.
constexpr int32_t kPollMs = 50;

class Outcome : public LaneObserver {
public:
    void Finished(size_t, const RunRecord& record) override {
        status = record.exitStatus;
        reason = record.reason;
    }
    int32_t status = kExitStatusUnexpected;
    std::string reason;
};

} // namespace

int RunUpdateSession(const SessionSettings& settings, Console& console, Clock& clock,
                     const std::atomic<bool>& interrupted) {
    Outcome outcome;
    LaneConsoles view(&outcome);
    view.Attach(0, console);
    // The pause before a repeat is slept whole, as this tool has always done on one port.
    RunLogObserver logged(
        settings.log, view,
        [&](const std::error_code& error) {
            console.Note(RunLogErrorText(settings.log->Path(), error) + kRunLogStatusKept);
        },
        [&](const std::string& notice) { console.Note(notice); });
    LaneSet lanes(clock, logged, interrupted, LaneSet::Pause::Sleep);
    lanes.runSilenceLimitMs = settings.runSilenceLimitMs;
    LaneSetup setup;
    setup.port = settings.port;
    setup.update = settings.update;
    setup.catalogue = settings.catalogue;
    setup.env = settings.env;
    setup.maxRepeats = settings.maxRestarts;
    lanes.Add(setup);
    while (lanes.Running() > 0)
        lanes.Pump(kPollMs);
    if (!outcome.reason.empty())
        console.Note(outcome.reason);
    return outcome.status;
}

} // namespace klx::cli
