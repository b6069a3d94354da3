/*
 * Runs the command-line station: RunStation builds a StationModel over the given ports and clock
 * with a LineView as its view, starts it, and pumps it until it is done or its run log has failed
 * with no run left. The model calls the view as runs start, report, retry, end or find their port
 * held; the view keeps a RemarksConsole per lane attached to its LaneConsoles and writes text
 * lines or JSON Lines on standard output and remarks on standard error. After the loop the tally
 * is written once and returned.
 */
#include "cli/Station.h"

#include "app/JsonLines.h"
#include "app/NotificationTexts.h"
#include "app/ReachabilityProbe.h"
#include "app/RunRecord.h"
#include "app/ShownText.h"
#include "app/StationTexts.h"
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

// A slot name wins over the position, and a position is shown only when it differs from the port:
// name "A" on port P gives "A (P)", while no name and a position equal to P gives just "P".
std::string StationPortLabel(const RunRecord& r) {
    if (r.slot && r.slot->name)
        return *r.slot->name + " (" + r.port + ")";
    if (r.slot && r.slot->position && *r.slot->position != r.port)
        return r.port + " (" + StationPositionText(*r.slot->position) + ")";
    return r.port;
}

std::string StationResultLine(const RunRecord& r) {
    // snprintf cuts the tail at 96 bytes rather than overrun it; 2 repeats over 12.34 s give "; 2
    // repeats, 12.3 s", closed by "]" after the image text.
    char tail[96];
    std::snprintf(tail, sizeof tail, "; %d repeats, %.1f s", r.repeats, r.seconds);
    return StationPortLabel(r) + ": " + std::to_string(r.exitStatus) + " " + r.text +
           (r.reason.empty() ? "" : " (" + r.reason + ")") + " [platform " + PlatformText(r) +
           ", print " + PrintText(r) + ", " + BootloaderText(r) + ", image " + ImageText(r) + tail +
           "]";
}

namespace {

// Upper bound of one Pump's wait, so the signals are checked at least this often; a smaller pollMs
// in the model's settings wins.
constexpr int32_t kPumpMs = 100;
constexpr const char* kReplugAdvice = "unplug the logger and plug it in again";

// The station's lines, its JSON and its remarks, drawn from the model's events.
class LineView : public StationView {
public:
    LineView(const StationSettings& settings, const StationOutput& output)
        : settings_(settings), output_(output), json_(output.out) {}

    // Set by RunStation right after the model is built and before Start; Starting and PortHeld
    // read tiles and slot names through it.
    const StationModel* model = nullptr;

    void SlotChanged(size_t, const SlotTile&) override {}
    void HeaderChanged(const StationHeader&) override {}
    // The command line asks its confirmation before the station opens.
    bool Ask(const Question&) override { return true; }
    void MayCloseNow() override {}

    // Each try gets a fresh RemarksConsole under its lane, replacing any left there; try 1 is
    // written as "logger found", a later one as "try 2 of N" with N from kStationTries.
    void Starting(size_t slot, size_t lane, int32_t tryNumber) override {
        const std::string& port = model->Tiles().at(slot).port;
        consoles_[lane] = std::make_unique<RemarksConsole>(output_.err, port);
        shown_.Attach(lane, *consoles_[lane]);
        if (!settings_.json) {
            RunRecord named(port);
            named.slot = model->NameOf(slot);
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
    // Only JSON output shows notifications; text output writes its lines at Starting, Retrying and
    // Result.
    void Notified(size_t lane, const Notification& n, const RunRecord& record) override {
        if (settings_.json)
            json_.Notified(lane, n, record);
    }

    // The failed try's lane is forgotten before the retry is reported, and the pause is shown in
    // whole seconds, cut down by integer division.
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
        // With JSON, standard output keeps only JSON Lines, so the advice to replug after the last
        // failed try goes to standard error as a remark; in text it is appended to the result
        // line.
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
        if (settings_.onResult)
            settings_.onResult(record);
    }

    void LogFailed(const std::string& text) override { Remark(text); }
    void LogReopened(const std::string& text) override { Remark(text); }
    // The lane's console is dropped and only a remark is written; no result line follows here.
    void PortHeld(size_t slot, size_t lane) override {
        Forget(lane);
        RunRecord named(model->Tiles().at(slot).port);
        named.slot = model->NameOf(slot);
        Remark(StationPortLabel(named) +
               ": the port is in use by another program; the station waits until it is free");
    }

    // The bell of the terminal the operator watches; never into a file or a pipe.
    void LoggerFailed(size_t) override {
        if (output_.outIsTerminal)
            output_.out.Write("\a");
    }

    // A report line on standard output (text output only).
    void Line(const std::string& text) {
        output_.out.Write(FormatReportLineNow(TerminalText(text)) + "\n");
    }

    void Remark(const std::string& text) {
        std::fprintf(output_.err, "klx56-cli: station: %s\n", TerminalText(text).c_str());
        std::fflush(output_.err);
    }

private:
    // Detaching comes first, so shown_ no longer refers to the console when erasing the map entry
    // destroys it.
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
    StationModelSettings model = settings.model;
    // The question was asked before the station opened; the lines are read from the model's
    // own queue.
    model.confirmStart = false;
    model.makeSink = nullptr;
    StationModel station(std::move(model), ports, clock, view);
    view.model = &station;

    const std::vector<StationSlot>& slotList = settings.model.slotList;
    if (!settings.json) {
        // Slots A and B give "in the slots A, B"; with no slots the adapter's ports are named
        // instead.
        std::string where = "on the ports of the adapter";
        for (size_t i = 0; i < slotList.size(); ++i)
            where = (i == 0 ? "in the slots " : where + ", ") + slotList[i].name;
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
        // Ends when the model is done, or once the log has failed and no run is left, so runs
        // already going finish first.
        if (station.Done() || (station.Tally().logFailed && station.Running() == 0))
            break;
        station.Pump(std::min<int32_t>(settings.model.pollMs, kPumpMs));
    }

    const StationTally t = station.Tally();
    if (settings.json)
        output.out.Write(TallyJson(t.updated, t.failed, t.cancelled) + "\n");
    else
        output.out.Write(StationClosedText(t) + "\n");
    return t;
}

} // namespace klx::cli
