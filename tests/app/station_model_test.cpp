// The station model as every view sees it: the states of a slot and their transitions, driven on
// the fake clock and a port list the test sets, the runs against modelled loggers. The tiles and
// the header are what the view was told, not what the model holds.

#include "app/StationModel.h"
#include "app/StationTexts.h"
#include "link/Failure.h"
#include "link/NotificationQueue.h"

#include "tests/bootloader/StationTries.h"
#include "tests/bootloader/UpdateFixture.h"

#include <gmock/gmock.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace klx::test {
namespace {

using ::testing::HasSubstr;

constexpr const char* kPort = "/dev/ttyUSB7";
constexpr const char* kOtherPort = "/dev/ttyUSB8";

class SetPorts : public PortSource {
public:
    std::vector<std::string> Ports() override { return ports; }
    std::vector<std::string> ports;
};

// A logger whose port opens only once the test lets it: its update goes on meanwhile.
class Gate {
public:
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void Wait(const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
        (void)stop;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A port that opens only once the test lets it: the update goes on meanwhile. Behind it a
// logger that answers, or one pulled out while its port opened (the port is gone before its
// update fails with an I/O error, 11).
class GatedOpener : public PortOpener {
public:
    GatedOpener(Gate& gate, std::unique_ptr<PortOpener> behind)
        : gate_(gate), behind_(std::move(behind)) {}
    std::unique_ptr<Port> Open(const std::string& name, int32_t baud, std::stop_token stop,
                               std::error_code& why) override {
        gate_.Wait(stop);
        return behind_->Open(name, baud, std::move(stop), why);
    }

private:
    Gate& gate_;
    std::unique_ptr<PortOpener> behind_;
};

class RecordingView : public StationView {
public:
    void SlotChanged(size_t index, const SlotTile& tile) override {
        ASSERT_LE(index, tiles.size()) << "a tile out of place";
        if (index == tiles.size())
            tiles.push_back(tile);
        else
            tiles[index] = tile;
    }
    void HeaderChanged(const StationHeader& h) override { header = h; }
    bool Ask(const Question& question) override {
        questions.push_back(question);
        return answer;
    }
    void MayCloseNow() override { ++mayCloseNow; }
    void Retrying(size_t, size_t, const RunRecord&, int32_t, int64_t) override { ++retrying; }
    void Result(size_t slot, size_t, const RunRecord& record, bool gaveUp) override {
        results.push_back({slot, record.exitStatus, gaveUp});
    }
    void LogFailed(const std::string& text) override { logFailures.push_back(text); }
    void LogReopened(const std::string& text) override { logReopened.push_back(text); }
    void LoggerFailed(size_t slot) override { beeps.push_back(slot); }
    void PortHeld(size_t slot, size_t) override { held.push_back(slot); }

    struct Ended {
        size_t slot;
        int32_t exitStatus;
        bool gaveUp;
        bool operator==(const Ended&) const = default;
    };
    std::vector<SlotTile> tiles;
    StationHeader header;
    std::vector<Question> questions;
    bool answer = true;
    int mayCloseNow = 0;
    int retrying = 0;
    std::vector<Ended> results;
    std::vector<std::string> logReopened;
    std::vector<size_t> held;
    std::vector<std::string> logFailures;
    std::vector<size_t> beeps;
};

class StationModelTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        UseShortUpdateInBootloader();
        station.update = settings;
        station.catalogue = std::make_shared<const Catalogue>(catalogue);
        // No automatic repeats: a try that finds no answer ends with 30 at once.
        station.maxRestarts = 0;
        station.pollMs = 0;
        station.makePortOpener = [this]() -> std::unique_ptr<PortOpener> {
            std::lock_guard lock(mutex_);
            const size_t n = triesStarted_++;
            if (gate_ && gatedIoError_)
                return std::make_unique<GatedOpener>(*gate_, OpenerFor(Try::IoError));
            if (gate_)
                return std::make_unique<GatedOpener>(*gate_,
                                                     std::make_unique<ModelledLogger>(false));
            return OpenerFor(n < tries.size() ? tries[n] : tries.back());
        };
    }

    void Make() {
        model = std::make_unique<StationModel>(station, ports, clock, view);
        model->Show();
    }

    int TriesStarted() {
        std::lock_guard lock(mutex_);
        return static_cast<int>(triesStarted_);
    }

    // Pumps until what holds, for a bounded number of passes.
    template <typename What> bool PumpUntil(What what) {
        for (int i = 0; i < 2000; ++i) {
            model->Pump(5);
            if (what())
                return true;
        }
        return false;
    }
    bool PumpUntil(SlotState state, size_t tile = 0) {
        return PumpUntil(
            [&] { return view.tiles.size() > tile && view.tiles[tile].state == state; });
    }
    // A few passes with nothing going on.
    void Idle() {
        for (int i = 0; i < 5; ++i)
            model->Pump(1);
    }

    StationModelSettings station;
    std::vector<Try> tries{Try::Answers};
    std::unique_ptr<Gate> gate_;
    bool gatedIoError_ = false;
    FakeClock clock;
    SetPorts ports;
    RecordingView view;
    std::unique_ptr<StationModel> model;
    std::mutex mutex_;
    size_t triesStarted_ = 0;
};

// One slot through its states: each step is an action and the tile it leads to.
TEST_F(StationModelTest, ASlotGoesThroughItsStatesAsTheRulesSay) {
    enum class Do { Plug, Unplug, Start, Settle, AdvanceMs };
    struct Step {
        Do action;
        int64_t ms; // AdvanceMs: how far
        SlotState state;
        int32_t tryNumber;
        int32_t retryInSeconds;
        int32_t exitStatus;
        bool clearsWhenGone;
        bool pulled;
        int triesStarted;
    };
    const struct {
        const char* what;
        std::vector<Try> tries;
        std::vector<Step> steps;
    } cases[] = {
        {"plugged in before Start: ready, then updated, passed, once while it stays",
         {Try::Answers},
         {
             {Do::Plug, 0, SlotState::Present, 0, 0, 0, false, false, 0},
             {Do::Start, 0, SlotState::Passed, 1, 0, 0, true, false, 1},
             {Do::AdvanceMs, 60000, SlotState::Passed, 1, 0, 0, true, false, 1},
             {Do::Unplug, 0, SlotState::Empty, 0, 0, 0, false, false, 1},
             {Do::Plug, 0, SlotState::Passed, 1, 0, 0, true, false, 2},
         }},
        {"10 before programming: waits, counts down, is tried again and passes",
         {Try::PortNotReady, Try::Answers},
         {
             {Do::Start, 0, SlotState::Empty, 0, 0, 0, false, false, 0},
             {Do::Plug, 0, SlotState::WaitingForRetry, 2, 5, 10, false, false, 1},
             {Do::AdvanceMs, 1000, SlotState::WaitingForRetry, 2, 4, 10, false, false, 1},
             {Do::AdvanceMs, 3999, SlotState::WaitingForRetry, 2, 1, 10, false, false, 1},
             {Do::AdvanceMs, 1, SlotState::Passed, 2, 0, 0, true, false, 2},
         }},
        {"30 on every try: three tries, then failed with the advice to replug",
         {Try::Silent},
         {
             {Do::Start, 0, SlotState::Empty, 0, 0, 0, false, false, 0},
             {Do::Plug, 0, SlotState::WaitingForRetry, 2, 5, 30, false, false, 1},
             {Do::AdvanceMs, 5000, SlotState::WaitingForRetry, 3, 5, 30, false, false, 2},
             {Do::AdvanceMs, 5000, SlotState::Failed, 3, 0, 30, true, false, 3},
             {Do::AdvanceMs, 60000, SlotState::Failed, 3, 0, 30, true, false, 3},
         }},
        {"silent once programming began: failed, never tried again",
         {Try::SilentWhileProgramming, Try::Answers},
         {
             {Do::Start, 0, SlotState::Empty, 0, 0, 0, false, false, 0},
             {Do::Plug, 0, SlotState::Failed, 1, 0, 30, true, false, 1},
             {Do::AdvanceMs, 60000, SlotState::Failed, 1, 0, 30, true, false, 1},
             // The failure stays in sight after the logger is pulled, marked as pulled.
             {Do::Unplug, 0, SlotState::Failed, 1, 0, 30, false, true, 1},
             {Do::AdvanceMs, 60000, SlotState::Failed, 1, 0, 30, false, true, 1},
             {Do::Plug, 0, SlotState::Passed, 1, 0, 0, true, false, 2},
         }},
        {"unplugged while a retry waits: the try before stands, no try is made",
         {Try::PortNotReady},
         {
             {Do::Start, 0, SlotState::Empty, 0, 0, 0, false, false, 0},
             {Do::Plug, 0, SlotState::WaitingForRetry, 2, 5, 10, false, false, 1},
             {Do::Unplug, 0, SlotState::Failed, 2, 0, 10, false, true, 1},
             {Do::AdvanceMs, 60000, SlotState::Failed, 2, 0, 10, false, true, 1},
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view = RecordingView();
        ports.ports.clear();
        tries = c.tries;
        triesStarted_ = 0;
        Make();
        for (size_t k = 0; k < c.steps.size(); ++k) {
            const Step& step = c.steps[k];
            SCOPED_TRACE("step " + std::to_string(k));
            switch (step.action) {
            case Do::Plug:
                ports.ports = {kPort};
                break;
            case Do::Unplug:
                ports.ports.clear();
                break;
            case Do::Start:
                ASSERT_TRUE(model->Start());
                break;
            case Do::Settle:
                break;
            case Do::AdvanceMs:
                clock.Advance(step.ms);
                break;
            }
            // The runs take their own pauses on the same clock: the countdown is read right
            // after the state is reached, before anything else moves it.
            // Until the tile has come to the step's state and the runs of the step are over.
            if (view.tiles.empty() && step.state == SlotState::Empty)
                continue; // an adapter's port has its tile from when it is first seen
            ASSERT_TRUE(PumpUntil([&] {
                if (view.tiles.empty())
                    return false;
                const SlotTile& t = view.tiles[0];
                return t.state == step.state && t.tryNumber == step.tryNumber &&
                       TriesStarted() == step.triesStarted && model->Running() == 0;
            }));
            Idle();
            const SlotTile& tile = view.tiles.at(0);
            EXPECT_EQ(tile.state, step.state);
            EXPECT_EQ(tile.word, SlotStateWord(step.state));
            EXPECT_EQ(tile.tryNumber, step.tryNumber);
            if (step.state == SlotState::WaitingForRetry) {
                EXPECT_EQ(tile.retryInSeconds, step.retryInSeconds);
            }
            EXPECT_EQ(tile.exitStatus, step.exitStatus);
            EXPECT_EQ(tile.clearsWhenGone, step.clearsWhenGone);
            EXPECT_EQ(tile.pulled, step.pulled);
            EXPECT_EQ(TriesStarted(), step.triesStarted);
            EXPECT_EQ(tile.name, kPort);
            if (tile.state == SlotState::Failed) {
                EXPECT_FALSE(tile.advice.empty());
            }
        }
        model.reset();
    }
}

TEST_F(StationModelTest, TheTallyCountsLoggersRetriesAndTheRatePerHour) {
    tries = {Try::PortNotReady, Try::Answers, Try::SilentWhileProgramming};
    // As a file is loaded: with its fingerprint.
    catalogue.LoadedFile().sha256 = ImageSha256(catalogue.LoadedFile().lines);
    station.catalogue = std::make_shared<const Catalogue>(catalogue);
    Make();
    ASSERT_TRUE(model->Start());
    const int64_t started = clock.NowMs();
    ports.ports = {kPort};
    ASSERT_TRUE(PumpUntil(SlotState::WaitingForRetry));
    clock.Advance(kStationRetryPauseMs);
    ASSERT_TRUE(PumpUntil(SlotState::Passed));
    // Seconds after the first result the pace is the one logger, not thousands per hour.
    EXPECT_DOUBLE_EQ(view.header.tally.perHour, 1.0);
    ports.ports = {kPort, kOtherPort};
    ASSERT_TRUE(PumpUntil(SlotState::Failed, 1));
    Idle();
    // An hour after the start: two loggers finished.
    clock.Advance(started + 3600 * 1000 - clock.NowMs());
    Idle();

    const StationTally& tally = view.header.tally;
    EXPECT_EQ(tally.updated, 1);
    EXPECT_EQ(tally.failed, 1);
    EXPECT_EQ(tally.retried, 1);
    EXPECT_EQ(tally.cancelled, 0);
    EXPECT_EQ(tally.firstFailure, ToInt(FailureCode::Communication));
    EXPECT_DOUBLE_EQ(tally.perHour, 2.0);
    // An hour without a result: the pace falls to nothing, the counts stay.
    clock.Advance(3600 * 1000);
    Idle();
    EXPECT_DOUBLE_EQ(view.header.tally.perHour, 0.0);
    EXPECT_EQ(view.header.tally.updated, 1);
    EXPECT_EQ(view.results, (std::vector<RecordingView::Ended>{{0, 0, false}, {1, 30, false}}));
    // The loaded file's version, its fingerprint in short, grouped, and whole.
    EXPECT_EQ(view.header.image, "KLX56 V1.50 01.02.2020 10:11:12");
    const std::string sha = catalogue.Sha256(0);
    EXPECT_EQ(view.header.fingerprintFull, sha);
    EXPECT_EQ(view.header.fingerprint, sha.substr(0, 4) + " " + sha.substr(4, 4) + " " +
                                           sha.substr(8, 4) + " " + sha.substr(12, 4));
    ASSERT_EQ(view.tiles.size(), 2u);
    EXPECT_EQ(view.tiles[1].name, kOtherPort);
}

// A close while an update runs asks with No as the default; No changes nothing, Yes lets the
// update finish and starts no other, and the view hears once that it may close. A hang-up is
// the same close without the question.
TEST_F(StationModelTest, ACloseFinishesTheUpdateGoingOnAndStartsNoOther) {
    for (const bool hangUp : {false, true}) {
        SCOPED_TRACE(hangUp ? "hang-up" : "close asked");
        view = RecordingView();
        ports.ports.clear();
        triesStarted_ = 0;
        gate_ = std::make_unique<Gate>();
        Make();
        ASSERT_TRUE(model->Start());
        ports.ports = {kPort};
        ASSERT_TRUE(PumpUntil(SlotState::Updating));
        if (!hangUp) {
            view.answer = false;
            EXPECT_FALSE(model->MayClose());
            ASSERT_EQ(view.questions.size(), 1u);
            EXPECT_TRUE(view.questions[0].noIsDefault);
            EXPECT_THAT(view.questions[0].text, HasSubstr("1 update is going on"));
            EXPECT_FALSE(view.header.closing);
            view.answer = true;
            EXPECT_FALSE(model->MayClose());
        } else {
            model->Finish();
        }
        EXPECT_TRUE(view.header.closing);
        ports.ports = {kPort, kOtherPort};
        Idle();
        EXPECT_EQ(view.mayCloseNow, 0);
        EXPECT_FALSE(model->Done());
        gate_->Open();
        ASSERT_TRUE(PumpUntil(SlotState::Passed));
        Idle();
        EXPECT_EQ(view.mayCloseNow, 1);
        EXPECT_TRUE(model->Done());
        EXPECT_EQ(TriesStarted(), 1);
        EXPECT_FALSE(model->Start());
        EXPECT_EQ(view.questions.size(), hangUp ? 0u : 2u);
        model.reset();
    }
}

TEST_F(StationModelTest, NothingGoingOnClosesAtOnceWithoutAQuestion) {
    Make();
    EXPECT_TRUE(model->MayClose());
    EXPECT_TRUE(view.questions.empty());
    EXPECT_TRUE(model->Done());
}

// A line that cannot be written stops the station: nothing new starts, the header says why and
// offers Start, which opens the log again; while the folder is missing it stays stopped, once it
// is mended the next logger is updated and its line written.
TEST_F(StationModelTest, ARunLogThatCannotBeWrittenStopsTheStationUntilStartFindsItMended) {
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / "station-log-mended";
    std::error_code leftOver;
    std::filesystem::remove_all(folder, leftOver);
    const std::string path = (folder / "runs.log").string();
    RunLogFile broken(path);
    RunLog first(broken, RunLogFacts{});
    std::unique_ptr<RunLogFile> file;
    std::unique_ptr<RunLog> log;
    int opens = 0;
    station.log = &first;
    station.openLog = [&](std::string& problem) -> RunLog* {
        ++opens;
        file = std::make_unique<RunLogFile>(path);
        if (const std::error_code error = file->Open()) {
            problem = RunLogErrorText(path, error);
            return nullptr;
        }
        log = std::make_unique<RunLog>(*file, RunLogFacts{});
        return log.get();
    };
    Make();
    EXPECT_EQ(view.header.logPath, path);
    ASSERT_TRUE(model->Start());
    ports.ports = {kPort};
    ASSERT_TRUE(PumpUntil(SlotState::Passed));
    Idle();
    ASSERT_EQ(view.logFailures.size(), 1u);
    EXPECT_THAT(view.header.logProblem, HasSubstr(path));
    EXPECT_THAT(view.header.logProblem, HasSubstr("no further logger is started"));
    EXPECT_TRUE(view.header.tally.logFailed);
    // Stopped, and the header says so: never "Started" over a station that starts nothing.
    const StationControls stopped = StationControlsOf(view.header);
    EXPECT_FALSE(view.header.started);
    EXPECT_THAT(stopped.status, HasSubstr("run log"));
    EXPECT_TRUE(stopped.startEnabled);
    EXPECT_FALSE(stopped.stopEnabled);

    ports.ports = {kPort, kOtherPort};
    ASSERT_TRUE(PumpUntil(SlotState::Present, 1));
    Idle();
    EXPECT_EQ(TriesStarted(), 1);
    // The folder is still missing: Start tries the log and stays stopped.
    EXPECT_FALSE(model->Start());
    Idle();
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(TriesStarted(), 1);
    EXPECT_TRUE(StationControlsOf(view.header).startEnabled);

    std::filesystem::create_directories(folder);
    ASSERT_TRUE(model->Start());
    EXPECT_TRUE(view.header.logProblem.empty());
    ASSERT_TRUE(PumpUntil(SlotState::Passed, 1));
    Idle();
    EXPECT_EQ(TriesStarted(), 2);
    EXPECT_EQ(view.logFailures.size(), 1u);
    EXPECT_GT(std::filesystem::file_size(path), 0u);
    EXPECT_EQ(StationControlsOf(view.header).status, "Started: every logger plugged in is updated");
    // The log's file is closed before its folder goes (Windows keeps an open file's folder).
    model.reset();
    log.reset();
    file.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// A log rotated away under a running station: the next logger's line goes into a file at the
// log's path again, and the header says once what happened, beside the path.
TEST_F(StationModelTest, ARunLogRotatedAwayIsOpenedAgainAndTheHeaderSaysSo) {
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / "station-log-rotated";
    std::error_code leftOver;
    std::filesystem::remove_all(folder, leftOver);
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "runs.log").string();
    auto file = std::make_unique<RunLogFile>(path);
    ASSERT_FALSE(file->Open());
    auto log = std::make_unique<RunLog>(*file, RunLogFacts{});
    station.log = log.get();
    Make();
    ASSERT_TRUE(model->Start());
    ports.ports = {kPort};
    ASSERT_TRUE(PumpUntil(SlotState::Passed));
    Idle();
    EXPECT_TRUE(view.header.logNotice.empty());
    std::filesystem::rename(path, path + ".1");

    ports.ports = {kPort, kOtherPort};
    ASSERT_TRUE(PumpUntil(SlotState::Passed, 1));
    Idle();
    ASSERT_EQ(view.logReopened.size(), 1u);
    EXPECT_THAT(view.header.logNotice, HasSubstr(path));
    EXPECT_THAT(StationLogText(view.header), HasSubstr(view.header.logNotice));
    EXPECT_TRUE(view.logFailures.empty());
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_GT(std::filesystem::file_size(path), 0u);
    EXPECT_GT(std::filesystem::file_size(path + ".1"), 0u);
    // The log's file is closed before its folder goes (Windows keeps an open file's folder).
    model.reset();
    log.reset();
    file.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// A port another program holds is no failure of the logger in it: the tile says so, nothing is
// counted, and the try is made once the port can be had (looked at every retry pause).
TEST_F(StationModelTest, APortHeldByAnotherProgramIsWaitedForAndNeverCounted) {
    tries = {Try::PortHeld, Try::PortHeld, Try::Answers};
    Make();
    ASSERT_TRUE(model->Start());
    ports.ports = {kPort};
    ASSERT_TRUE(PumpUntil([&] { return !view.held.empty(); }));
    Idle();
    EXPECT_EQ(view.tiles[0].state, SlotState::Present);
    EXPECT_TRUE(view.tiles[0].held);
    EXPECT_THAT(SlotTileToolTip(view.tiles[0]), HasSubstr("in use by another program"));
    EXPECT_THAT(SlotTileSpokenText(view.tiles[0]), HasSubstr("in use by another program"));
    EXPECT_TRUE(view.results.empty());
    EXPECT_TRUE(view.beeps.empty());
    EXPECT_EQ(view.header.tally, StationTally{});

    // Still held at the first look: nothing starts.
    clock.Advance(kStationRetryPauseMs);
    Idle();
    EXPECT_EQ(TriesStarted(), 2);
    EXPECT_TRUE(view.tiles[0].held);
    EXPECT_EQ(view.held.size(), 1u);

    // Free at the next: the update is made, as the logger's first try.
    clock.Advance(kStationRetryPauseMs);
    ASSERT_TRUE(PumpUntil(SlotState::Passed));
    Idle();
    EXPECT_FALSE(view.tiles[0].held);
    EXPECT_EQ(view.results, (std::vector<RecordingView::Ended>{{0, 0, false}}));
    EXPECT_EQ(view.header.tally.updated, 1);
    EXPECT_EQ(view.header.tally.failed, 0);
    EXPECT_EQ(view.header.tally.retried, 0);
}

TEST_F(StationModelTest, TheFormatQuestionComesBeforeTheFirstStartOnly) {
    station.update.format = true;
    station.confirmStart = true;
    Make();
    ports.ports = {kPort};
    ASSERT_TRUE(PumpUntil(SlotState::Present));
    view.answer = false;
    EXPECT_FALSE(model->Start());
    Idle();
    EXPECT_EQ(TriesStarted(), 0);
    ASSERT_EQ(view.questions.size(), 1u);
    EXPECT_TRUE(view.questions[0].noIsDefault);
    view.answer = true;
    EXPECT_TRUE(model->Start());
    EXPECT_EQ(view.questions.size(), 2u);
    ASSERT_TRUE(PumpUntil(SlotState::Passed));
    model->Stop();
    EXPECT_TRUE(model->Start());
    EXPECT_EQ(view.questions.size(), 2u);
}

class ScriptedProbe : public ReachabilityProbe {
public:
    bool Reachable(const std::string& port, std::stop_token) override {
        std::lock_guard lock(mutex);
        asked.push_back(port);
        return answers;
    }
    std::mutex mutex;
    std::vector<std::string> asked;
    bool answers = false;
};

// A network slot is there while its device server answers the probe: it is updated when it
// starts answering, cleared when it stops.
TEST_F(StationModelTest, ANetworkSlotIsProbedAndUpdatedWhenItAnswers) {
    ScriptedProbe probe;
    station.probe = &probe;
    const std::string port = "socket://127.0.0.1:4001";
    station.slotList = {{"N1", port}};
    Make();
    ASSERT_EQ(view.tiles.size(), 1u);
    EXPECT_EQ(view.tiles[0].name, "N1");
    EXPECT_TRUE(view.tiles[0].network);
    ASSERT_TRUE(model->Start());
    for (int i = 0; i < 20; ++i)
        model->Pump(5);
    EXPECT_EQ(view.tiles[0].state, SlotState::Empty);
    {
        std::lock_guard lock(probe.mutex);
        EXPECT_FALSE(probe.asked.empty());
        probe.answers = true;
    }
    clock.Advance(kNetworkSlotProbeMs);
    ASSERT_TRUE(PumpUntil(SlotState::Passed));
    EXPECT_TRUE(view.tiles[0].clearsWhenGone);
    EXPECT_EQ(view.tiles[0].advice, "Clears when its device server stops answering.");
    EXPECT_THAT(SlotTileToolTip(view.tiles[0]), ::testing::Not(HasSubstr("nplug")));
    {
        std::lock_guard lock(probe.mutex);
        probe.answers = false;
    }
    clock.Advance(2 * kNetworkSlotProbeMs);
    ASSERT_TRUE(PumpUntil(SlotState::Empty));
    EXPECT_EQ(TriesStarted(), 1);
}

// A window hands the runs' notifications over from its own mailbox and ticks from its timer:
// the model reads no queue of its own then, and the tiles follow all the same.
TEST_F(StationModelTest, AViewsMailboxCarriesTheNotificationsOfEachLane) {
    struct Posted {
        size_t lane;
        Notification n;
    };
    auto mailbox = std::make_shared<WaitQueue<Posted>>();
    class MailboxSink : public NotificationSink {
    public:
        MailboxSink(std::shared_ptr<WaitQueue<Posted>> box, size_t lane)
            : box_(std::move(box)), lane_(lane) {}
        void Post(NotifyCode code, int32_t value) noexcept override {
            box_->Push({lane_, {code, value}});
        }

    private:
        std::shared_ptr<WaitQueue<Posted>> box_;
        size_t lane_;
    };
    std::vector<size_t> lanes;
    station.makeSink = [&](size_t lane) {
        lanes.push_back(lane);
        return std::make_shared<MailboxSink>(mailbox, lane);
    };
    Make();
    ASSERT_TRUE(model->Start());
    ports.ports = {kPort, kOtherPort};
    bool passed = false;
    for (int i = 0; i < 4000 && !passed; ++i) {
        model->Tick();
        while (auto posted = mailbox->WaitPop(std::chrono::milliseconds(1)))
            model->OnNotification(posted->lane, posted->n);
        passed = view.tiles.size() == 2 && view.tiles[0].state == SlotState::Passed &&
                 view.tiles[1].state == SlotState::Passed;
    }
    ASSERT_TRUE(passed);
    EXPECT_EQ(lanes, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(view.header.tally.updated, 2);
    EXPECT_EQ(view.tiles[0].percent, 100);
}

TEST(StationTileText, ATileIsReadInOneSentenceWithItsWordAndWhatToDo) {
    SlotTile tile;
    tile.name = "A1";
    tile.state = SlotState::Failed;
    tile.word = SlotStateWord(tile.state);
    tile.exitStatus = 30;
    tile.finalText = "30 no answer";
    tile.advice = "Unplug the logger and plug it in again.";
    EXPECT_EQ(SlotTileSpokenText(tile),
              "A1: Failed, Status 30: no answer. Unplug the logger and plug it in again.");
    // A final text that ends its sentence gets no second full stop.
    tile.finalText = "0 Update KLX56 V1.69 succesfully completed.";
    tile.state = SlotState::Passed;
    tile.word = SlotStateWord(tile.state);
    tile.exitStatus = 0;
    tile.advice = "Unplug the logger.";
    EXPECT_EQ(SlotTileSpokenText(tile),
              "A1: Passed, Update KLX56 V1.69 succesfully completed. Unplug the logger.");
    tile.exitStatus = 30;
    tile.finalText = "30 no answer";
    tile.state = SlotState::WaitingForRetry;
    tile.word = SlotStateWord(tile.state);
    tile.tryNumber = 2;
    tile.retryInSeconds = 4;
    EXPECT_EQ(SlotTileSpokenText(tile),
              "A1: Waiting to retry, try 2 of 3 in 4 seconds, last try: Status 30: no answer");
}

// A logger pulled out during its update leaves a red tile, whichever the system tells first:
// the I/O error (a real unplug) or the port going. It stays marked as pulled, with what to do,
// until a logger is plugged into the slot again; the failure is heard once.
TEST_F(StationModelTest, ALoggerPulledMidUpdateKeepsItsFailureInSight) {
    for (const bool portGoesFirst : {false, true}) {
        SCOPED_TRACE(portGoesFirst ? "the port goes, then the I/O error"
                                   : "the I/O error, then the port goes");
        view = RecordingView();
        ports.ports.clear();
        triesStarted_ = 0;
        tries = {Try::IoError, Try::Answers};
        gatedIoError_ = portGoesFirst;
        gate_ = portGoesFirst ? std::make_unique<Gate>() : nullptr;
        Make();
        ASSERT_TRUE(model->Start());
        ports.ports = {kPort};
        if (portGoesFirst) {
            ASSERT_TRUE(PumpUntil(SlotState::Updating));
            ports.ports.clear();
            Idle();
            EXPECT_EQ(view.tiles[0].state, SlotState::Updating);
            gate_->Open();
        }
        ASSERT_TRUE(PumpUntil(SlotState::Failed));
        Idle();
        ports.ports.clear();
        Idle();
        clock.Advance(60000);
        Idle();
        const SlotTile& tile = view.tiles.at(0);
        EXPECT_EQ(tile.state, SlotState::Failed);
        EXPECT_EQ(tile.exitStatus, ToInt(FailureCode::PortIo));
        EXPECT_TRUE(tile.pulled);
        EXPECT_FALSE(tile.clearsWhenGone);
        EXPECT_EQ(tile.advice, "Plug the logger in again to update it once more.");
        const std::vector<TileLine> lines = SlotTileLines(tile);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[1], (TileLine{TileLineRole::State, "Failed"}));
        EXPECT_EQ(lines[2], (TileLine{TileLineRole::Status, "Status 11"}));
        EXPECT_EQ(lines[3], (TileLine{TileLineRole::Pulled, "Logger pulled out"}));
        EXPECT_EQ(view.beeps, std::vector<size_t>{0});
        EXPECT_EQ(view.header.tally.failed, 1);

        // Another logger in the slot: the tile is its own again.
        {
            std::lock_guard lock(mutex_);
            gatedIoError_ = false;
        }
        ports.ports = {kPort};
        ASSERT_TRUE(PumpUntil(SlotState::Passed));
        EXPECT_FALSE(view.tiles[0].pulled);
        EXPECT_EQ(view.beeps, std::vector<size_t>{0});
        model.reset();
    }
}

// The beep is heard for a logger that failed for good, never for a pass or a try that is made
// again.
TEST_F(StationModelTest, TheFailureEventComesOncePerLoggerThatFailed) {
    tries = {Try::PortNotReady, Try::Answers, Try::SilentWhileProgramming};
    Make();
    ASSERT_TRUE(model->Start());
    ports.ports = {kPort};
    ASSERT_TRUE(PumpUntil(SlotState::WaitingForRetry));
    EXPECT_TRUE(view.beeps.empty());
    clock.Advance(kStationRetryPauseMs);
    ASSERT_TRUE(PumpUntil(SlotState::Passed));
    EXPECT_TRUE(view.beeps.empty());
    ports.ports = {kPort, kOtherPort};
    ASSERT_TRUE(PumpUntil(SlotState::Failed, 1));
    Idle();
    EXPECT_EQ(view.beeps, std::vector<size_t>{1});
}

// A station has at most 64 slots: labelled ones beyond are refused before anything opens, and
// an adapter's 65th port gets no tile and no update.
TEST_F(StationModelTest, NoSlotBeyondTheLimitIsShownOrUpdated) {
    EXPECT_EQ(SlotCountRefusal(64), std::nullopt);
    const std::optional<std::string> refusal = SlotCountRefusal(65);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_THAT(*refusal, HasSubstr("64"));

    std::vector<std::string> many;
    for (int i = 0; i < kMaxStationSlots + 1; ++i)
        many.push_back("/dev/ttyUSB" + std::to_string(100 + i));
    tries = {Try::Silent};
    Make();
    ports.ports = many;
    ASSERT_TRUE(PumpUntil([&] { return view.tiles.size() == 64; }));
    Idle();
    EXPECT_EQ(view.tiles.size(), 64u);
    EXPECT_EQ(view.tiles.back().port, many[63]);
    EXPECT_EQ(model->Tiles().size(), 64u);
}

// The status line and the buttons come from one look at the header, in every state: the line
// never asks for a button that is off, and never says "Started" while nothing would start.
TEST(StationControlsText, TheStatusLineAndTheButtonsAgreeInEveryState) {
    struct Case {
        const char* what;
        bool started;
        bool closing;
        int32_t running;
        const char* logProblem;
        bool start;
        bool stop;
        const char* status;
    };
    const Case cases[] = {
        {"idle", false, false, 0, "", true, false, "Stopped: press Start to update the loggers"},
        {"started", true, false, 2, "", false, true, "Started: every logger plugged in is updated"},
        {"stopped with one going", false, false, 1, "", true, false,
         "Stopped: the update going on finishes, nothing new starts"},
        {"stopped with three going", false, false, 3, "", true, false,
         "Stopped: the 3 updates going on finish, nothing new starts"},
        {"log cannot be opened", false, false, 0, "cannot write the run log", true, false,
         "Stopped for the run log: mend the log, then press Start"},
        {"log failed while two go", false, false, 2, "cannot write the run log", true, false,
         "Stopped for the run log: the 2 updates going on finish; mend the log, then press Start"},
        {"closing with one going", false, true, 1, "", false, false,
         "Closing: the update going on finishes, nothing new starts"},
        {"closed", true, true, 0, "", false, false, "Closing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StationHeader header;
        header.started = c.started;
        header.closing = c.closing;
        header.running = c.running;
        header.logProblem = c.logProblem;
        const StationControls controls = StationControlsOf(header);
        EXPECT_EQ(controls.startEnabled, c.start);
        EXPECT_EQ(controls.stopEnabled, c.stop);
        EXPECT_EQ(controls.status, c.status);
        EXPECT_EQ(controls.problem, c.logProblem);
        if (controls.status.find("press Start") != std::string::npos) {
            EXPECT_TRUE(controls.startEnabled);
        }
    }
}

// A network slot clears when its device server stops answering: its advice says so, and never
// tells the operator to unplug.
TEST(StationTileText, ANetworkTileNamesWhatClearsIt) {
    SlotTile tile;
    tile.name = "N1";
    tile.port = "socket://10.0.0.7:4001";
    tile.network = true;
    tile.state = SlotState::Failed;
    tile.word = SlotStateWord(tile.state);
    tile.exitStatus = 11;
    tile.finalText = "11 port I/O error";
    tile.pulled = true;
    tile.advice = "Updated again when its device server answers again.";
    const std::vector<TileLine> lines = SlotTileLines(tile);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3], (TileLine{TileLineRole::Pulled, "Device server stopped answering"}));
    EXPECT_EQ(SlotTileToolTip(tile), "N1\nFailed\nStatus 11\nDevice server stopped answering\n"
                                     "Updated again when its device server answers again.\n"
                                     "port I/O error\nsocket://10.0.0.7:4001");
}

} // namespace
} // namespace klx::test
