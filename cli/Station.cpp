#include "cli/Station.h"

#include "app/JsonLines.h"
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
#include <memory>

namespace klx::cli {

namespace {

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
constexpr const char* kReplugAdvice = "unplug the logger and plug it in again";

// The station's lines, its JSON and its remarks, drawn from the model's events.
class LineView : public StationView {
public:
    LineView(const StationSettings& settings, const StationOutput& output)
        : settings_(settings), output_(output), json_(output.out) {}

    const StationModel* model = nullptr;

    void SlotChanged(size_t, const SlotTile&) override {}
    void HeaderChanged(const StationHeader&) override {}
    // The command line asks its confirmation before the station opens.
    bool Ask(const Question&) override { return true; }
    void MayCloseNow() override {}

    void Starting(size_t slot, size_t lane, int32_t tryNumber) override {
        const std::string& port = model->Tiles().at(slot).port;
        consoles_[lane] = std::make_unique<RemarksConsole>(output_.err, port);
        shown_.Attach(lane, *consoles_[lane]);
        if (!settings_.json) {
            RunRecord named(port);
            named.slot = SlotOf(port);
            Line(StationPortLabel(named) +
                 (tryNumber == 1 ? std::string(": logger found, updating")
                                 : ": try " + std::to_string(tryNumber) + " of " +
                                       std::to_string(kStationTries) + ", updating"));
        }
    }
    void RunStarting(size_t lane, const std::string& port) override { shown_.Starting(lane, port); }
    void RunGaveUp(size_t lane) override { shown_.GaveUp(lane); }
    void Show(size_t lane, const Notification& n, const StepView& view) override {
        shown_.Show(lane, n, view);
    }
    void Notified(size_t lane, const Notification& n, const RunRecord& record) override {
        if (settings_.json)
            json_.Notified(lane, n, record);
    }

    void Retrying(size_t, size_t lane, const RunRecord& record, int32_t nextTry,
                  int64_t dueMs) override {
        Forget(lane);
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

    void Result(size_t, size_t lane, const RunRecord& record, bool gaveUp) override {
        Forget(lane);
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
        if (record.exitStatus != 0 && record.exitStatus != ToInt(FailureCode::Cancelled) &&
            output_.errIsTerminal) {
            std::fputc('\a', output_.err);
            std::fflush(output_.err);
        }
        if (settings_.onResult)
            settings_.onResult(record);
    }

    void LogFailed(const std::string& text) override { Remark(text); }

    // A report line on standard output (text output only).
    void Line(const std::string& text) {
        output_.out.Write(FormatReportLineNow(TerminalText(text)) + "\n");
    }

    void Remark(const std::string& text) {
        std::fprintf(output_.err, "klx56-cli: station: %s\n", TerminalText(text).c_str());
        std::fflush(output_.err);
    }

private:
    SlotName SlotOf(const std::string& port) const {
        SlotName slot;
        for (const StationSlot& s : settings_.slots)
            if (s.port == port)
                slot.name = s.name;
        // A network port sits nowhere on this machine.
        if (settings_.positions && !IsNetworkPortName(port))
            slot.position = settings_.positions->PositionOf(port);
        return slot;
    }

    void Forget(size_t lane) {
        shown_.Detach(lane);
        consoles_.erase(lane);
    }

    const StationSettings& settings_;
    const StationOutput& output_;
    JsonView json_;
    LaneConsoles shown_;
    std::map<size_t, std::unique_ptr<Console>> consoles_;
};

} // namespace

StationTally RunStation(const StationSettings& settings, PortSource& ports,
                        const StationOutput& output, Clock& clock, const ConsoleSignals& signals) {
    LineView view(settings, output);
    StationModelSettings model;
    model.update = settings.update;
    model.catalogue = settings.catalogue;
    model.maxRestarts = settings.maxRestarts;
    model.pollMs = settings.pollMs;
    model.makePortOpener = settings.makePortOpener;
    model.slots = settings.slots;
    model.probe = settings.probe;
    model.positions = settings.positions;
    model.log = settings.log;
    StationModel station(std::move(model), ports, clock, view);
    view.model = &station;

    if (!settings.json) {
        std::string where = "on the ports of the adapter";
        for (size_t i = 0; i < settings.slots.size(); ++i)
            where = (i == 0 ? "in the slots " : where + ", ") + settings.slots[i].name;
        view.Remark("waiting for loggers " + where + " (Ctrl+C ends)");
    }
    station.Start();
    for (;;) {
        // Ctrl+C cancels the updates going on; after a hang-up, or once the run log cannot be
        // written, they finish. Either way no new one starts, and a try that waits is not made.
        if (signals.interrupted.load())
            station.Interrupt();
        else if (signals.hungUp.load())
            station.Finish();
        if (station.Done() || (station.Tally().logFailed && station.Running() == 0))
            break;
        station.Pump(std::min<int32_t>(settings.pollMs, kPumpMs));
    }

    const BenchTally& b = station.Tally();
    StationTally t;
    t.updated = b.passed;
    t.failed = b.failed;
    t.cancelled = b.cancelled;
    t.firstFailure = b.firstFailure;
    t.logFailed = b.logFailed;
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
