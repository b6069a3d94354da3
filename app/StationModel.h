#pragma once
// The production bench, for every front end: the slots of a bench and what each shows, the rules
// of a station (a logger is updated when it is plugged in; a try that failed before programming
// began because the port or the logger was not ready is made again after a pause, up to
// kStationTries in all; nothing is made again while the same logger stays plugged in; network
// slots are probed beside the work; a hang-up or a close finishes what runs and starts nothing
// new), the tally, the image in use and the run log line per logger.
//
// The command line's station and the windows' station views are views of it: they draw the
// tiles and the header they are told of through StationView and hand the model what the
// operator did, the ticks of their timer and the notifications of the runs.
//
// A model is used from its view's thread only. The runs post from their own threads into the
// sink the view makes for each lane (StationModelSettings::makeSink, MakeLaneSink over the view's
// mailbox), which must hand every notification back to OnNotification on the view's thread;
// without one the model keeps a queue of its own that Pump reads (the command line, tests).
//
// The words of the tiles and the header are in app/StationTexts.h; the one set-up of a station
// (images, policies, run log, slots) in app/StationSetup.h.

#include "app/Lane.h"
#include "app/LaneSink.h"
#include "app/MainWindowModel.h"
#include "app/PortList.h"
#include "app/PortWatcher.h"
#include "app/ReachabilityProbe.h"
#include "app/RunLog.h"
#include "app/SlotOption.h"
#include "link/Clock.h"
#include "link/Notifications.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klx {

// Tries of one logger in all, the first included, and the pause before each further one.
inline constexpr int32_t kStationTries = 3;
inline constexpr int32_t kStationRetryPauseMs = 5000;
// How often a network slot is probed for whether its device server answers (on the station's
// clock; a probe still connecting is waited for, never doubled). A connection is opened and closed
// each time, so not more often than a bench needs.
inline constexpr int32_t kNetworkSlotProbeMs = 3000;
// How often the port list is read again.
inline constexpr int32_t kStationPollMs = 500;
// How often a window's timer calls Tick: often enough for the polls, the retries that fall due
// and a countdown in whole seconds.
inline constexpr int32_t kStationTickMs = 100;

enum class SlotState {
    Empty,           // no logger there (a network slot: its device server does not answer)
    Present,         // a logger is there and waits for Start
    WaitingForRetry, // a try failed before programming began; the next one is due in a while
    Updating,        // with its step and percentage
    Passed,
    Failed, // with its final text, remark and what to do
};

// The word of a state on its tile, never colour alone: "Empty", "Ready", "Waiting to retry",
// "Updating", "Passed", "Failed".
const char* SlotStateWord(SlotState state);

// What one tile shows.
struct SlotTile {
    // The slot's label; for a port of the adapter without one, the port and its USB position.
    std::string name;
    std::string port;
    std::string position; // where the socket sits on the machine; empty when unknown
    bool network = false;
    SlotState state = SlotState::Empty;
    std::string word; // SlotStateWord(state)
    // Updating: the step in words and its percentage (0 to 100).
    std::string step;
    int32_t percent = 0;
    // The number of the try going or to come (1 to kStationTries); 0 before the first.
    int32_t tryNumber = 0;
    // WaitingForRetry: whole seconds left before the next try (the tile is told again each
    // second).
    int32_t retryInSeconds = 0;
    // Passed and Failed (WaitingForRetry: of the try that failed): the exit status, the final
    // text in the report's words, the remark (the system's reason, where the logger stands) and
    // what the operator should do (for a network slot: what its device server must do).
    int32_t exitStatus = 0;
    std::string finalText;
    std::string remark;
    std::string advice;
    // The result stands while the logger stays (a network slot: while its device server
    // answers); its going clears the tile, unless it failed (then pulled is set).
    bool clearsWhenGone = false;
    // Failed, and its logger was pulled out (or its device server stopped answering): the tile
    // keeps its word, status and advice until a logger is plugged into the slot again, so that
    // the operator sees what became of the logger in their hand.
    bool pulled = false;
    // Ready, but another program holds its port: no try starts until the port is free, and
    // nothing is counted against the logger.
    bool held = false;

    bool operator==(const SlotTile&) const = default;
};

// The final text as a tile shows it: without the exit status on a pass, where it says nothing
// to the operator, and led by "Status N: " on a failure, which the service department asks for.
std::string SlotTileFinalText(const SlotTile& tile);

// What a station has done since it opened.
struct StationTally {
    int32_t updated = 0;   // passed
    int32_t failed = 0;    // ended with a failure other than a Cancel
    int32_t cancelled = 0; // cancelled by an interrupt (Ctrl+C)
    int32_t retried = 0;   // tries made again
    // Loggers finished (passed and failed) in the last hour, the bench's present pace; 0 before
    // the first Start.
    double perHour = 0.0;
    int32_t firstFailure = 0; // exit status of the first failure, 0 when none failed
    bool logFailed = false;   // a run log line could not be written: nothing new starts

    bool operator==(const StationTally&) const = default;
};

// What the header above the tiles shows.
struct StationHeader {
    // The image in use: the loaded file's version text and file name, or the built-in images.
    std::string image;
    // The image's fingerprint, short form (the first 16 hex digits of its SHA-256, in groups of
    // four) and whole; empty for the built-in images, which are chosen per logger.
    std::string fingerprint;
    std::string fingerprintFull;
    // SignatureText: "signed by key …", "unsigned", "built in".
    std::string signature;
    StationTally tally;
    std::string logPath;
    // Why no further logger is started for the log's sake; empty while it is written. Start
    // tries the log again.
    std::string logProblem;
    // What became of the log's file while the station ran (removed or rotated, and opened again
    // at its path): said once, and kept in the header beside the path.
    std::string logNotice;
    // Start was given and no Stop since, and the log is written: new loggers are updated. A
    // line that could not be written stops the station (started goes false).
    bool started = false;
    // A close or hang-up was agreed: the updates going on finish and nothing new starts.
    bool closing = false;
    int32_t running = 0; // updates going (a try waiting counts as none)

    bool operator==(const StationHeader&) const = default;
};

// A view of the station: a window's station view, the command line, a test.
class StationView {
public:
    virtual ~StationView() = default;
    // A tile is new or changed. The index is its place (from 0); equal to the number of tiles
    // so far, it is a new tile: the labelled slots all exist from the start, the ports of an
    // adapter without labels get a tile each when first seen. Tiles are never taken away.
    virtual void SlotChanged(size_t index, const SlotTile& tile) = 0;
    virtual void HeaderChanged(const StationHeader& header) = 0;
    // A question with Yes and No; true only for Yes.
    virtual bool Ask(const Question& question) = 0;
    // The close that was agreed may happen now: the last update going on has ended.
    virtual void MayCloseNow() = 0;
    // A logger's update failed for good (not a Cancel, not a try to be made again): a window
    // plays its system's error sound, the command line rings the bell on a terminal. Comes after
    // the tile shows the failure.
    virtual void LoggerFailed([[maybe_unused]] size_t slot) {}

    // The events of the runs, for views that write lines (the command line); a window may leave
    // them alone. The lane number is new for every try.
    // A try is about to start on the slot's port (before any notification of its lane).
    virtual void Starting([[maybe_unused]] size_t slot, [[maybe_unused]] size_t lane,
                          [[maybe_unused]] int32_t tryNumber) {}
    // A run of the lane starts on its port (the try's first and each automatic repeat).
    virtual void RunStarting([[maybe_unused]] size_t lane,
                             [[maybe_unused]] const std::string& port) {}
    // The lane's run stopped reporting and was given up (its result follows).
    virtual void RunGaveUp([[maybe_unused]] size_t lane) {}
    virtual void Show([[maybe_unused]] size_t lane, [[maybe_unused]] const Notification& n,
                      [[maybe_unused]] const StepView& view) {}
    virtual void Notified([[maybe_unused]] size_t lane, [[maybe_unused]] const Notification& n,
                          [[maybe_unused]] const RunRecord& record) {}
    // The lane's try ended and is to be made again (try nextTry, due at dueMs on the clock).
    virtual void Retrying([[maybe_unused]] size_t slot, [[maybe_unused]] size_t lane,
                          [[maybe_unused]] const RunRecord& record,
                          [[maybe_unused]] int32_t nextTry, [[maybe_unused]] int64_t dueMs) {}
    // The logger's result, after its run log line was written (or failed: LogFailed comes
    // first). gaveUp: its tries are used up while it stays plugged in.
    virtual void Result([[maybe_unused]] size_t slot, [[maybe_unused]] size_t lane,
                        [[maybe_unused]] const RunRecord& record, [[maybe_unused]] bool gaveUp) {}
    // A run log line could not be written; text says so and that nothing new starts.
    virtual void LogFailed([[maybe_unused]] const std::string& text) {}
    // The run log's file was removed or rotated and the log opened its path again; text says so.
    virtual void LogReopened([[maybe_unused]] const std::string& text) {}
    // The lane's try found the slot's port held by another program: it counts for nothing, and
    // the station waits until the port is free.
    virtual void PortHeld([[maybe_unused]] size_t slot, [[maybe_unused]] size_t lane) {}
};

// Where one lane's runs post (MakeLaneSink over the view's LaneMailbox); the view hands each
// notification back to StationModel::OnNotification(lane, n) on its own thread.
using StationSinkMaker = std::function<std::shared_ptr<NotificationSink>(size_t lane)>;

struct StationModelSettings {
    UpdateSettings update;
    std::shared_ptr<const Catalogue> catalogue;
    // Automatic repeats of one run; negative: no bound.
    int32_t maxRestarts = -1;
    int32_t pollMs = kStationPollMs;
    // One port implementation per lane; empty: the system's.
    PortOpenerMaker makePortOpener;
    // The labelled sockets. When there are any, the station watches their ports only;
    // otherwise every port of the adapter (never a network port). A network slot counts as
    // plugged in while its probe answers.
    // At most kMaxStationSlots; an adapter without labels gets no tile beyond that either.
    std::vector<StationSlot> slotList;
    // Asks whether a network slot answers, on a thread of its own; null: a bare TCP connect
    // that sends nothing (ConnectingProbe) for each network slot.
    ReachabilityProbe* probe = nullptr;
    // Where the ports sit on the machine; null: unknown.
    const PortPositionSource* positions = nullptr;
    // The run log (always given by a window). A line that cannot be written stops the start of
    // further loggers.
    RunLog* log = nullptr;
    // The log's path for the header, and why it could not be opened (then nothing starts).
    std::string logPath;
    std::string logProblem;
    // Opens the run log again (Start calls it while there is a log problem): the log, or null
    // with problem set. Empty: Start only clears a write failure and tries the next line.
    std::function<RunLog*(std::string& problem)> openLog;
    // Ask StationStartQuestion before the first update (the window without --yes; the command
    // line asks the same question before the station opens).
    bool confirmStart = false;
    UserLevel userLevel = UserLevel::Normal;
    // The hints of the texts, as the front end gives them.
    PresenterOptions::Hints hints = PresenterOptions::Hints::CommandLine;
    // The view's mailbox for each lane; empty: the model's own queue, read by Pump.
    StationSinkMaker makeSink;
};

class StationModel {
public:
    // ports: the adapter's port list; clock: the view's (fake in tests).
    StationModel(StationModelSettings settings, PortSource& ports, Clock& clock, StationView& view);
    // Cancels the updates still going and waits for their threads; stops the probes.
    ~StationModel();
    StationModel(const StationModel&) = delete;
    StationModel& operator=(const StationModel&) = delete;

    // Tells the view every tile and the header once (its first drawing).
    void Show();

    // Starts updating: the loggers that are there and have not been updated since they were
    // plugged in, and every logger plugged in from now on. Asks StationStartQuestion first
    // when it must (once per station); tries the run log again when it had a problem. False
    // when nothing starts: No to the question, the log's problem stays, a close agreed.
    bool Start();
    // No further update starts; the ones going finish; a try that waits is not made (the
    // result of the one before stands).
    void Stop();

    // The view's timer (every kStationTickMs or so): reads the ports when due, takes the
    // probes' answers, starts the tries and repeats that are due, counts retries down and
    // guards against silent runs.
    void Tick();
    // One notification of a lane's runs, handed over on the view's thread.
    void OnNotification(size_t lane, const Notification& n);
    // Without a sink maker only: handles what the runs posted within at most waitMs, then
    // ticks.
    void Pump(int32_t waitMs);

    // The window's close: true when it may close at once (no update going). While updates go
    // it asks (No is the default); on Yes it finishes them, starts nothing new and calls
    // MayCloseNow when the last has ended. False then, and on No.
    bool MayClose();
    // A hang-up: an agreed close without a question.
    void Finish();
    // Ctrl+C: the updates going on are cancelled, and the station finishes.
    void Interrupt();
    // A close was agreed and no update goes any more.
    bool Done() const;

    size_t Running() const;
    const std::vector<SlotTile>& Tiles() const;
    const StationHeader& Header() const;
    const StationTally& Tally() const { return Header().tally; }
    // The slot's name and position as a result's record carries them.
    SlotName NameOf(size_t slot) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// The image texts of the header for these settings and images.
void DescribeStationImage(const Catalogue& catalogue, const UpdateSettings& update,
                          StationHeader& header);

} // namespace klx
