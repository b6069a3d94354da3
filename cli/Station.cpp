#include "cli/Station.h"

#include "app/JsonLines.h"
#include "app/LaneSet.h"
#include "app/NotificationTexts.h"
#include "app/RunRecord.h"
#include "app/ShownText.h"
#include "cli/JsonView.h"
#include "cli/LaneConsoles.h"
#include "cli/PrefixedConsole.h"
#include "link/Failure.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace klx::cli {

std::string StationResultLine(const RunRecord& r) {
    char tail[96];
    std::snprintf(tail, sizeof tail, "; %d repeats, %.1f s", r.repeats, r.seconds);
    return r.port + ": " + std::to_string(r.exitStatus) + " " + r.text +
           (r.reason.empty() ? "" : " (" + r.reason + ")") + " [platform " + PlatformText(r) +
           ", print " + PrintText(r) + ", " + BootloaderText(r) + ", image " + ImageText(r) + tail +
           "]";
}

namespace {

constexpr int32_t kPumpMs = 100;

class Bench : public LaneObserver {
public:
    Bench(const StationSettings& settings, const StationOutput& output)
        : settings_(settings), output_(output), json_(output.out) {}

    void Notified(size_t lane, const Notification& n, const RunRecord& record) override {
        if (settings_.json)
            json_.Notified(lane, n, record);
    }

    void Finished(size_t lane, const RunRecord& record) override {
        if (settings_.json) {
            json_.Finished(lane, record);
        } else {
            std::fprintf(output_.out, "%s\n",
                         FormatReportLineNow(TerminalText(StationResultLine(record))).c_str());
            std::fflush(output_.out);
        }
        if (record.exitStatus == 0) {
            ++tally.updated;
        } else if (record.exitStatus == ToInt(FailureCode::Cancelled)) {
            // Only Ctrl+C cancels a run of the station.
            ++tally.cancelled;
        } else {
            ++tally.failed;
            if (tally.firstFailure == 0)
                tally.firstFailure = record.exitStatus;
            if (output_.errIsTerminal) {
                std::fputc('\a', output_.err);
                std::fflush(output_.err);
            }
        }
        if (settings_.onResult)
            settings_.onResult(record);
        finishedLanes.push_back(lane);
    }

    struct Lane {
        std::string port;
        std::unique_ptr<Console> console;
    };
    std::map<size_t, Lane> lanes_;
    std::vector<size_t> finishedLanes;
    StationTally tally;
    bool stopping = false;

private:
    const StationSettings& settings_;
    const StationOutput& output_;
    JsonView json_;
};

} // namespace

StationTally RunStation(const StationSettings& settings, PortSource& ports,
                        const StationOutput& output, Clock& clock,
                        const std::atomic<bool>& interrupted) {
    Bench bench(settings, output);
    LaneConsoles shown(&bench);
    LaneSet lanes(clock, shown, interrupted);
    PortWatcher watcher(ports);
    std::map<std::string, size_t> busy; // port -> lane
    std::set<std::string> pluggedAgain; // came back while its run was still going

    auto start = [&](const std::string& port) {
        Bench::Lane lane;
        lane.port = port;
        lane.console = std::make_unique<RemarksConsole>(output.err, port);
        LaneSetup setup;
        setup.port = port;
        setup.update = settings.update;
        setup.catalogue = settings.catalogue;
        setup.env = LinkEnvironment{nullptr, &clock, nullptr};
        setup.makePortOpener = settings.makePortOpener;
        setup.maxRepeats = settings.maxRestarts;
        // The lane's number is the next one LaneSet gives; its parts must be in place before
        // the run can report.
        const size_t number = lanes.NextNumber();
        shown.Attach(number, *lane.console);
        bench.lanes_.emplace(number, std::move(lane));
        lanes.Add(setup);
        busy[port] = number;
        if (!settings.json) {
            std::fprintf(
                output.out, "%s\n",
                FormatReportLineNow(TerminalText(port) + ": logger found, updating").c_str());
            std::fflush(output.out);
        }
    };

    if (!settings.json) {
        std::fprintf(output.err,
                     "klx56-cli: station: waiting for loggers on the ports of the adapter "
                     "(Ctrl+C ends)\n");
        std::fflush(output.err);
    }
    int64_t nextPoll = clock.NowMs();
    for (;;) {
        if (interrupted.load())
            bench.stopping = true;
        if (bench.stopping && lanes.Running() == 0)
            break;
        if (!bench.stopping && clock.NowMs() >= nextPoll) {
            const PortChanges changes = watcher.Poll();
            nextPoll = clock.NowMs() + settings.pollMs;
            for (const std::string& port : changes.disappeared)
                pluggedAgain.erase(port);
            for (const std::string& port : changes.appeared) {
                if (busy.count(port))
                    pluggedAgain.insert(port);
                else
                    start(port);
            }
        }
        lanes.Pump(std::min<int32_t>(settings.pollMs, kPumpMs));
        for (const size_t number : bench.finishedLanes) {
            const std::string port = bench.lanes_.at(number).port;
            busy.erase(port);
            lanes.Forget(number);
            shown.Detach(number);
            bench.lanes_.erase(number);
            if (bench.stopping)
                continue;
            // A logger swapped while the run went on gets its own update; one that stayed gets
            // none until it is unplugged (the watcher reports it again only when it comes back).
            if (pluggedAgain.erase(port) && watcher.IsPresent(port))
                start(port);
        }
        bench.finishedLanes.clear();
    }

    const StationTally& t = bench.tally;
    if (settings.json) {
        std::fprintf(output.out, "%s\n", TallyJson(t.updated, t.failed, t.cancelled).c_str());
    } else {
        std::fprintf(output.out, "Station closed: %d updated, %d failed, %d cancelled\n", t.updated,
                     t.failed, t.cancelled);
    }
    std::fflush(output.out);
    return t;
}

} // namespace klx::cli
