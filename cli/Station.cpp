#include "cli/Station.h"

#include "app/JsonLines.h"
#include "app/LaneSet.h"
#include "app/NotificationTexts.h"
#include "app/ReachabilityProbe.h"
#include "app/RunRecord.h"
#include "app/ShownText.h"
#include "cli/JsonView.h"
#include "cli/LaneConsoles.h"
#include "cli/PrefixedConsole.h"
#include "link/Failure.h"
#include "link/PortFactory.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <thread>

namespace klx::cli {

namespace {

constexpr const char* kReplugAdvice = "unplug the logger and plug it in again";

// The name of a position without the folder it lives in: what tells the sockets apart.
std::string PositionText(const std::string& position) {
    const std::string name = std::filesystem::path(position).filename().string();
    return name.empty() ? position : name;
}

} // namespace

std::string StationPortLabel(const RunRecord& r) {
    if (r.slot && r.slot->name)
        return *r.slot->name + " (" + r.port + ")";
    if (r.slot && r.slot->position && *r.slot->position != r.port)
        return r.port + " (" + PositionText(*r.slot->position) + ")";
    return r.port;
}

std::string StationResultLine(const RunRecord& r) {
    char tail[96];
    std::snprintf(tail, sizeof tail, "; %d repeats, %.1f s", r.repeats, r.seconds);
    return StationPortLabel(r) + ": " + std::to_string(r.exitStatus) + " " + r.text +
           (r.reason.empty() ? "" : " (" + r.reason + ")") + " [platform " + PlatformText(r) +
           ", print " + PrintText(r) + ", " + BootloaderText(r) + ", image " + ImageText(r) + tail +
           "]";
}

namespace {

constexpr int32_t kPumpMs = 100;

// A try that may be made again: the port or the logger was not ready, and nothing was written
// to its memory yet.
bool MayRetry(const RunRecord& r) {
    return !r.programmingStarted && (r.exitStatus == ToInt(FailureCode::PortOpen) ||
                                     r.exitStatus == ToInt(FailureCode::Communication));
}

// The ports of the labelled slots that are there, in the order of the slots: a port of the
// adapter's list, or one whose name exists (a by-path link exists only while its socket holds
// an adapter). A network port is there while it answers a probe; it is probed every
// kNetworkSlotProbeMs (one probe at a time), never while its update runs, and not until
// one period after that update has ended (a device server may still be letting the session go).
// A probe runs on a thread of its own, since a host that does not answer holds it for the
// transport's whole connect time-out; the station's loop only takes the answers that are in, so
// its display, its other slots and Ctrl+C never wait for one.
class SlotPorts : public PortSource {
public:
    // probes: one for each network slot's port.
    SlotPorts(PortSource& adapter, const std::vector<StationSlot>& slots, Clock& clock,
              std::map<std::string, ReachabilityProbe*> probes,
              const std::map<std::string, size_t>& busy)
        : adapter_(adapter), slots_(slots), clock_(clock), probes_(std::move(probes)), busy_(busy) {
    }
    // The probes still out are told to stop before their threads are joined.
    ~SlotPorts() { StopProbes(); }

    std::vector<std::string> Ports() override {
        const std::vector<std::string> listed = adapter_.Ports();
        std::vector<std::string> there;
        for (const StationSlot& slot : slots_)
            if (IsNetworkPortName(slot.port) ? Reached(slot.port) : IsThere(slot.port, listed))
                there.push_back(slot.port);
        return there;
    }

    // Whether a probe of the port is out: no update may open it until the answer is in.
    bool Probing(const std::string& port) const {
        const auto it = probed_.find(port);
        return it != probed_.end() && it->second.out != nullptr;
    }

    // The port's update has ended: its next probe waits a period from now. (Its probes wait
    // while it runs too, but an update may begin and end between two polls.)
    void UpdateEnded(const std::string& port) {
        const auto it = probed_.find(port);
        if (it != probed_.end())
            it->second.dueMs = clock_.NowMs() + kNetworkSlotProbeMs;
    }

    // Tells the probes still out to give up, and starts no new one.
    void StopProbes() {
        stopped_ = true;
        for (auto& [port, p] : probed_)
            if (p.out)
                p.out->thread.request_stop();
    }

private:
    // One probe on its way: its thread writes the answer, then sets done.
    struct Out {
        std::atomic<bool> done{false};
        bool reachable = false;
        std::jthread thread;
    };
    struct Probed {
        bool reachable = false;
        std::optional<int64_t> dueMs; // nothing: never probed
        std::unique_ptr<Out> out;
    };

    bool Reached(const std::string& port) {
        Probed& p = probed_[port];
        const int64_t now = clock_.NowMs();
        if (p.out) {
            if (!p.out->done.load(std::memory_order_acquire))
                return p.reachable;
            p.out->thread.join();
            p.reachable = p.out->reachable;
            p.out.reset();
            // An answer is acted on before the next probe goes out, so that an update it starts
            // never meets a probe of its own port.
            return p.reachable;
        }
        if (busy_.count(port) > 0) {
            // What it was when its update started stands until a period after the update.
            p.dueMs = now + kNetworkSlotProbeMs;
            return p.reachable;
        }
        if (!stopped_ && (!p.dueMs || now >= *p.dueMs)) {
            p.dueMs = now + kNetworkSlotProbeMs;
            p.out = std::make_unique<Out>();
            Out* out = p.out.get();
            ReachabilityProbe* probe = probes_.at(port);
            out->thread = std::jthread([out, probe, port](std::stop_token stop) {
                out->reachable = probe->Reachable(port, std::move(stop));
                out->done.store(true, std::memory_order_release);
            });
        }
        return p.reachable;
    }

    static bool IsThere(const std::string& port, const std::vector<std::string>& listed) {
        const bool bare = port.find('/') == std::string::npos;
        for (const std::string& name : listed)
            if (name == port || (bare && std::filesystem::path(name).filename() == port))
                return true;
        std::error_code ec;
        return !bare && std::filesystem::exists(port, ec);
    }

    PortSource& adapter_;
    const std::vector<StationSlot>& slots_;
    Clock& clock_;
    std::map<std::string, ReachabilityProbe*> probes_;
    const std::map<std::string, size_t>& busy_;
    std::map<std::string, Probed> probed_;
    bool stopped_ = false;
};

class Bench : public LaneObserver {
public:
    Bench(const StationSettings& settings, const StationOutput& output)
        : settings_(settings), output_(output), json_(output.out) {}

    void Notified(size_t lane, const Notification& n, const RunRecord& record) override {
        if (settings_.json)
            json_.Notified(lane, n, record);
    }

    // Whether it is the logger's result or a try to be made again is for the station to say.
    void Finished(size_t lane, const RunRecord& record) override {
        finished.push_back({lane, record});
    }

    // The logger's result. gaveUp: its tries are used up.
    void Result(size_t lane, const RunRecord& record, bool gaveUp) {
        // The line of the record goes first: a production line without its record stops here.
        if (settings_.log) {
            if (const std::error_code error = settings_.log->Finished(lane, record)) {
                Remark(RunLogErrorText(settings_.log->Path(), error) +
                       "; no further logger is started, the updates going are finished");
                tally.logFailed = true;
                stopping = true;
            }
        }
        if (settings_.json) {
            json_.Finished(lane, record);
            if (gaveUp)
                Remark(StationPortLabel(record) + ": tried " + std::to_string(kStationTries) +
                       " times; " + kReplugAdvice);
        } else {
            const std::string advice =
                gaveUp ? "; tried " + std::to_string(kStationTries) + " times: " + kReplugAdvice
                       : "";
            Line(StationResultLine(record) + advice);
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
    }

    void Retry(const RunRecord& record, int32_t nextTry, int64_t dueMs) {
        const int32_t seconds = kStationRetryPauseMs / 1000;
        if (settings_.json) {
            json_.Line(RetryJson(record, nextTry, kStationTries, seconds));
        } else {
            Line(StationPortLabel(record) + ": " + std::to_string(record.exitStatus) + " " +
                 record.text + (record.reason.empty() ? "" : " (" + record.reason + ")") +
                 "; retry " + std::to_string(nextTry) + " of " + std::to_string(kStationTries) +
                 " in " + std::to_string(seconds) + " s");
        }
        if (settings_.onRetry)
            settings_.onRetry(record, nextTry, dueMs);
    }

    // A report line on standard output (text output only).
    void Line(const std::string& text) {
        output_.out.Write(FormatReportLineNow(TerminalText(text)) + "\n");
    }

    void Remark(const std::string& text) {
        std::fprintf(output_.err, "klx56-cli: station: %s\n", TerminalText(text).c_str());
        std::fflush(output_.err);
    }

    struct Lane {
        std::string port;
        std::unique_ptr<Console> console;
    };
    struct Ended {
        size_t lane;
        RunRecord record;
    };
    std::map<size_t, Lane> lanes_;
    std::vector<Ended> finished;
    StationTally tally;
    bool stopping = false;

private:
    const StationSettings& settings_;
    const StationOutput& output_;
    JsonView json_;
};

// The tries of the logger plugged into one port.
struct Tries {
    int32_t number = 1; // of the try going, or of the one to come
    // While a further try waits: when it is due, and the result of the one before, which
    // becomes the logger's should it not be made.
    std::optional<int64_t> dueMs;
    std::optional<Bench::Ended> last;
};

} // namespace

StationTally RunStation(const StationSettings& settings, PortSource& ports,
                        const StationOutput& output, Clock& clock, const ConsoleSignals& signals) {
    Bench bench(settings, output);
    LaneConsoles shown(&bench);
    LaneSet lanes(clock, shown, signals.interrupted);
    std::map<std::string, size_t> busy; // port -> lane
    // The network slots' probes: the test's, else a bare connect of its own for each slot (the
    // probes of several slots run at once).
    std::vector<std::unique_ptr<ReachabilityProbe>> ownProbes;
    std::map<std::string, ReachabilityProbe*> probes;
    for (const StationSlot& slot : settings.slots) {
        if (!IsNetworkPortName(slot.port) || probes.count(slot.port) > 0)
            continue;
        if (settings.probe) {
            probes[slot.port] = settings.probe;
            continue;
        }
        ownProbes.push_back(std::make_unique<ConnectingProbe>());
        probes[slot.port] = ownProbes.back().get();
    }
    SlotPorts slotPorts(ports, settings.slots, clock, std::move(probes), busy);
    PortWatcher watcher(settings.slots.empty() ? ports : slotPorts);
    std::set<std::string> pluggedAgain;    // came back while its run was still going
    std::map<std::string, Tries> tries;    // port -> the tries of its logger
    std::map<std::string, SlotName> slots; // port -> its slot, as it was when its run started

    auto slotOf = [&](const std::string& port) {
        SlotName slot;
        for (const StationSlot& s : settings.slots)
            if (s.port == port)
                slot.name = s.name;
        // A network port sits nowhere on this machine.
        if (settings.positions && !IsNetworkPortName(port))
            slot.position = settings.positions->PositionOf(port);
        return slot;
    };

    auto start = [&](const std::string& port, int32_t tryNumber) {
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
        if (settings.log)
            settings.log->Started(number);
        shown.Attach(number, *lane.console);
        bench.lanes_.emplace(number, std::move(lane));
        slots[port] = slotOf(port);
        tries[port].number = tryNumber;
        lanes.Add(setup);
        busy[port] = number;
        if (!settings.json) {
            RunRecord named(port);
            named.slot = slots[port];
            bench.Line(StationPortLabel(named) +
                       (tryNumber == 1 ? std::string(": logger found, updating")
                                       : ": try " + std::to_string(tryNumber) + " of " +
                                             std::to_string(kStationTries) + ", updating"));
        }
    };

    // A try that waits is not made: the result of the one before is the logger's.
    auto dropRetry = [&](const std::string& port) {
        const auto it = tries.find(port);
        if (it == tries.end() || !it->second.dueMs)
            return;
        bench.Result(it->second.last->lane, it->second.last->record, false);
        tries.erase(it);
    };

    if (!settings.json) {
        std::string where = "on the ports of the adapter";
        for (size_t i = 0; i < settings.slots.size(); ++i)
            where = (i == 0 ? "in the slots " : where + ", ") + settings.slots[i].name;
        bench.Remark("waiting for loggers " + where + " (Ctrl+C ends)");
    }
    int64_t nextPoll = clock.NowMs();
    bool retriesDropped = false;
    for (;;) {
        // Ctrl+C cancels the updates going on; after a hang-up, or once the run log cannot be
        // written, they finish. Either way no new one starts, and a try that waits is not made.
        if (signals.interrupted.load() || signals.hungUp.load())
            bench.stopping = true;
        if (bench.stopping && !retriesDropped) {
            retriesDropped = true;
            slotPorts.StopProbes();
            std::vector<std::string> waiting;
            for (const auto& [port, t] : tries)
                if (t.dueMs)
                    waiting.push_back(port);
            for (const std::string& port : waiting)
                dropRetry(port);
        }
        if (bench.stopping && lanes.Running() == 0)
            break;
        if (!bench.stopping && clock.NowMs() >= nextPoll) {
            const PortChanges changes = watcher.Poll();
            nextPoll = clock.NowMs() + settings.pollMs;
            for (const std::string& port : changes.disappeared) {
                pluggedAgain.erase(port);
                dropRetry(port);
            }
            for (const std::string& port : changes.appeared) {
                if (busy.count(port))
                    pluggedAgain.insert(port);
                else
                    start(port, 1);
            }
        }
        if (!bench.stopping) {
            for (auto& [port, t] : tries) {
                // A network port's try waits for the answer of a probe that is out: should the
                // port no longer answer, the try is not made.
                if (t.dueMs && *t.dueMs <= clock.NowMs() && !slotPorts.Probing(port)) {
                    t.dueMs.reset();
                    t.last.reset();
                    start(port, t.number);
                }
            }
        }
        lanes.Pump(std::min<int32_t>(settings.pollMs, kPumpMs));
        for (Bench::Ended& ended : bench.finished) {
            const std::string port = bench.lanes_.at(ended.lane).port;
            busy.erase(port);
            slotPorts.UpdateEnded(port);
            lanes.Forget(ended.lane);
            shown.Detach(ended.lane);
            bench.lanes_.erase(ended.lane);
            ended.record.slot = slots[port];
            Tries& t = tries[port];
            const bool swapped = pluggedAgain.erase(port) > 0;
            const bool stays = !bench.stopping && !swapped && watcher.IsPresent(port);
            if (stays && MayRetry(ended.record) && t.number < kStationTries) {
                ++t.number;
                t.dueMs = clock.NowMs() + kStationRetryPauseMs;
                t.last = ended;
                bench.Retry(ended.record, t.number, *t.dueMs);
                continue;
            }
            bench.Result(ended.lane, ended.record, stays && MayRetry(ended.record));
            tries.erase(port);
            if (bench.stopping)
                continue;
            // A logger swapped while the run went on gets its own update; one that stayed gets
            // none until it is unplugged (the watcher reports it again only when it comes back).
            if (swapped && watcher.IsPresent(port))
                start(port, 1);
        }
        bench.finished.clear();
    }

    const StationTally& t = bench.tally;
    if (settings.json) {
        output.out.Write(TallyJson(t.updated, t.failed, t.cancelled) + "\n");
    } else {
        char tally[96];
        std::snprintf(tally, sizeof tally, "Station closed: %d updated, %d failed, %d cancelled\n",
                      t.updated, t.failed, t.cancelled);
        output.out.Write(tally);
    }
    return t;
}

} // namespace klx::cli
