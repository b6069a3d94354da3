/*
 * Runs one update lane per port in a single LaneSet and waits for all of them. It picks one view
 * (JSON, the live board, or none) and one console per port, then chains observers: the lanes
 * report to a RunLogObserver built on LaneConsoles, which is built on Results, which keeps each
 * port's final record and passes events on to the view. Once Pump has run until no lane is left,
 * it writes a summary table unless JSON was asked for and combines the exit statuses in port
 * order.
 */
#include "cli/MultiUpdate.h"

#include "app/LaneSet.h"
#include "app/ShownText.h"
#include "cli/ExitStatus.h"
#include "cli/JsonView.h"
#include "cli/LaneConsoles.h"
#include "cli/LiveBoard.h"
#include "cli/PrefixedConsole.h"
#include "cli/SummaryTable.h"

namespace klx::cli {

// Example: {0, 30, 10} gives 30; an empty list gives 0.
int CombinedExitStatus(const std::vector<int32_t>& statuses) {
    for (const int32_t status : statuses)
        if (status != 0)
            return status;
    return 0;
}

namespace {

constexpr int32_t kPumpMs = 100;

// Keeps every port's record and hands it on to the view.
class Results : public LaneObserver {
public:
    // records has a slot per port from the start and is indexed by lane number, which equals the
    // port's index because the lanes are added in port order to a fresh LaneSet.
    Results(size_t count, LaneObserver* view) : records(count), view_(view) {}

    void Notified(size_t lane, const Notification& n, const RunRecord& record) override {
        if (view_)
            view_->Notified(lane, n, record);
    }
    void Finished(size_t lane, const RunRecord& record) override {
        // Only Finished stores a record, and the view is given the stored copy.
        records[lane] = record;
        if (view_)
            view_->Finished(lane, records[lane]);
    }

    std::vector<RunRecord> records;

private:
    LaneObserver* view_;
};

} // namespace

int RunMultiUpdate(const MultiUpdateSettings& settings, const MultiUpdateOutput& output,
                   Clock& clock, const std::atomic<bool>& interrupted) {
    const size_t count = settings.ports.size();
    // The block redrawn in place needs a terminal on standard error that is neither dumb nor
    // narrow, and report lines of their own on standard output would scroll it away when that is
    // the same terminal.
    const bool live =
        !settings.json && output.errIsTerminal && output.terminal.InPlace(output.terminal.Width());
    // Trace: live with standard output on a terminal gives BoardConsoles and no report lines; live
    // with standard output piped gives PrefixedConsoles beside the board; not live gives
    // PrefixedConsoles; JSON gives RemarksConsoles.
    const bool reportLines = !settings.json && !(live && output.outIsTerminal);

    LiveBoard board(output.err, output.terminal);
    JsonView json(output.out);
    LaneObserver* view = settings.json ? static_cast<LaneObserver*>(&json)
                         : live        ? static_cast<LaneObserver*>(&board)
                                       : nullptr;
    Results results(count, view);
    std::vector<std::unique_ptr<Console>> consoles;
    for (const std::string& port : settings.ports) {
        if (reportLines)
            consoles.push_back(
                std::make_unique<PrefixedConsole>(output.out, output.err, port, settings.verbose));
        else if (live)
            consoles.push_back(std::make_unique<BoardConsole>(board, port));
        else
            consoles.push_back(std::make_unique<RemarksConsole>(output.err, port));
    }

    LaneConsoles shown(&results);
    RunLogObserver logged(
        settings.log, shown,
        [&](const std::error_code& error) {
            std::fprintf(output.err, "klx56-cli: %s%s\n",
                         TerminalText(RunLogErrorText(settings.log->Path(), error)).c_str(),
                         kRunLogStatusKept);
            std::fflush(output.err);
        },
        [&](const std::string& notice) {
            std::fprintf(output.err, "klx56-cli: %s\n", TerminalText(notice).c_str());
            std::fflush(output.err);
        });
    LaneSet lanes(clock, logged, interrupted);
    for (size_t i = 0; i < count; ++i) {
        if (live)
            board.AddRow(i, settings.ports[i]);
        LaneSetup setup;
        setup.port = settings.ports[i];
        setup.update = settings.update;
        setup.catalogue = settings.catalogue;
        setup.env = LinkEnvironment{nullptr, &clock, nullptr};
        setup.makePortOpener = settings.makePortOpener;
        setup.maxRepeats = settings.maxRestarts;
        // Attached under the number the next Add gives, before Add, so the console is in place for
        // the lane's first notification.
        shown.Attach(lanes.NextNumber(), *consoles[i]);
        lanes.Add(setup);
    }
    while (lanes.Running() > 0)
        lanes.Pump(kPumpMs);

    std::vector<int32_t> statuses;
    for (const RunRecord& r : results.records)
        statuses.push_back(r.exitStatus);
    if (!settings.json) {
        output.out.Write("\n" + SummaryTable(results.records));
    }
    return CombinedExitStatus(statuses);
}

} // namespace klx::cli
