// The station's retries, on a fake port list read in step with the test and on the fake clock:
// a logger that fails before its programming began because its port could not be opened (10)
// or it gave no valid answer (30) is tried again after the pause while it stays plugged in, up
// to the bound, then the operator is told to plug it in again; nothing is retried once
// programming has begun; an unplug during the pause ends the tries, and the next plug-in
// starts afresh.

#include "app/PortWatcher.h"
#include "app/ReachabilityProbe.h"
#include "app/RunRecord.h"
#include "cli/Station.h"
#include "link/Failure.h"

#include "tests/bootloader/UpdateFixture.h"

#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

namespace klx::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPort = "/dev/ttyUSB7";

// The port list, read in step with the test: every read waits until the test lets the station
// make one pass of its loop, so that between two passes the station stands still while the test
// looks at what it wrote and moves the clock.
class SteppedPorts : public PortSource {
public:
    std::vector<std::string> Ports() override {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return granted_ > 0 || released_; });
        if (granted_ > 0)
            --granted_;
        --waiting_;
        ++passes_;
        return ports_;
    }
    void Set(std::vector<std::string> ports) {
        std::lock_guard lock(mutex_);
        ports_ = std::move(ports);
    }
    // Lets the station make one pass and waits until it stands at its next read.
    bool Step() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_ > 0; }))
            return false;
        const int64_t before = passes_;
        ++granted_;
        changed_.notify_all();
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return passes_ > before && waiting_ > 0; });
    }
    // The station reads freely from now on (its last passes, after Ctrl+C).
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> ports_;
    int waiting_ = 0;
    int granted_ = 0;
    int64_t passes_ = 0;
    bool released_ = false;
};

// What one try of the logger meets.
enum class Try {
    PortNotReady,           // the device node cannot be opened yet
    Silent,                 // the port opens, the logger does not answer (switched off)
    Answers,                // a whole update
    SilentWhileProgramming, // stops answering once the first record was sent
};

// A modelled logger behind a port of its own, waiting in its bootloader.
class ModelledLogger : public PortOpener {
public:
    explicit ModelledLogger(bool silentWhileProgramming) {
        model_.inBootloader = true;
        if (silentWhileProgramming)
            model_.echo = [](int, const std::string&) { return std::string(); };
    }
    std::unique_ptr<Port> Open(const std::string& name, int32_t baud, std::stop_token stop,
                               std::error_code& why) override {
        return port_.Open(name, baud, std::move(stop), why);
    }

private:
    LoggerModel model_;
    LoggerPort port_{model_, nullptr};
};

std::unique_ptr<PortOpener> OpenerFor(Try t) {
    switch (t) {
    case Try::PortNotReady: {
        auto io = std::make_unique<ScriptedPortIo>();
        io->FailOpen();
        return io;
    }
    case Try::Silent:
        return std::make_unique<ScriptedPortIo>();
    case Try::Answers:
        return std::make_unique<ModelledLogger>(false);
    case Try::SilentWhileProgramming:
        return std::make_unique<ModelledLogger>(true);
    }
    return nullptr;
}

// A station on the stepped port list and the fake clock, whose tries meet what the test says
// (the last entry again for every further try).
class SteppedStation {
public:
    SteppedStation(const UpdateSettings& update, const Catalogue& catalogue, std::vector<Try> tries)
        : tries_(std::move(tries)) {
        station.model.update = update;
        station.model.catalogue = std::make_shared<const Catalogue>(catalogue);
        // No automatic repeats: a try that finds no answer ends with 30 at once.
        station.model.maxRestarts = 0;
        station.model.pollMs = 0;
        station.model.makePortOpener = [this] {
            std::lock_guard lock(mutex_);
            const Try t = triesStarted_ < tries_.size() ? tries_[triesStarted_] : tries_.back();
            ++triesStarted_;
            return OpenerFor(t);
        };
        station.onResult = [this](const RunRecord& r) {
            std::lock_guard lock(mutex_);
            results.push_back(r);
        };
        station.onRetry = [this](const RunRecord&, int32_t next, int64_t dueMs) {
            std::lock_guard lock(mutex_);
            retries.push_back({next, dueMs - clock.NowMs()});
            lastDueMs_ = dueMs;
        };
        out_ = open_memstream(&outText_, &outSize_);
        err_ = open_memstream(&errText_, &errSize_);
    }
    ~SteppedStation() {
        if (running_.joinable())
            Stop();
        std::fclose(out_);
        std::fclose(err_);
        std::free(outText_);
        std::free(errText_);
    }

    void Start() {
        running_ = std::jthread([this] {
            cli::RunOutput lines(out_);
            tally = cli::RunStation(station, ports, cli::StationOutput{lines, err_, false}, clock,
                                    signals_);
        });
    }
    void Stop() {
        signals_.interrupted = true;
        ports.Release();
        running_.join();
    }

    // Steps the station until what (looked at while it stands still) holds.
    template <typename What> bool StepUntil(What what) {
        for (int i = 0; i < 20000; ++i) {
            if (!ports.Step())
                return false;
            std::lock_guard lock(mutex_);
            if (what())
                return true;
        }
        return false;
    }
    bool StepUntilRetries(size_t n) {
        return StepUntil([&] { return retries.size() >= n; });
    }
    bool StepUntilResults(size_t n) {
        return StepUntil([&] { return results.size() >= n; });
    }
    // Standard output so far (the station stands still in a read, or has ended).
    std::string Out() {
        std::fflush(out_);
        return std::string(outText_, outSize_);
    }
    std::string Err() {
        std::fflush(err_);
        return std::string(errText_, errSize_);
    }
    int TriesStarted() {
        std::lock_guard lock(mutex_);
        return static_cast<int>(triesStarted_);
    }
    // Moves the clock on to the due time of the last retry, stopping 1 ms short first to see
    // that the try does not start early.
    void WaitOutThePause() {
        const int before = TriesStarted();
        clock.Advance(lastDueMs_ - 1 - clock.NowMs());
        ASSERT_TRUE(ports.Step());
        ASSERT_TRUE(ports.Step());
        EXPECT_EQ(TriesStarted(), before) << "a retry started before its pause was over";
        clock.Advance(1);
        ASSERT_TRUE(ports.Step());
        EXPECT_EQ(TriesStarted(), before + 1);
    }

    struct Retry {
        int32_t next;
        int64_t pauseMs;
        bool operator==(const Retry&) const = default;
    };

    FakeClock clock;
    SteppedPorts ports;
    cli::StationSettings station;
    std::vector<RunRecord> results;
    std::vector<Retry> retries;
    StationTally tally;

private:
    std::mutex mutex_;
    std::vector<Try> tries_;
    size_t triesStarted_ = 0;
    int64_t lastDueMs_ = 0;
    cli::ConsoleSignals signals_;
    std::FILE* out_ = nullptr;
    std::FILE* err_ = nullptr;
    char* outText_ = nullptr;
    size_t outSize_ = 0;
    char* errText_ = nullptr;
    size_t errSize_ = 0;
    std::jthread running_;
};

class StationRetryTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        UseShortUpdateInBootloader();
    }
};

TEST_F(StationRetryTest, ALoggerNotReadyBeforeProgrammingIsTriedAgainUpToTheBound) {
    const struct {
        const char* what;
        std::vector<Try> tries;
        int triesMade;
        int32_t code;
        bool advice;
    } cases[] = {
        {"port never ready: three tries, then the advice", {Try::PortNotReady}, 3, 10, true},
        {"silent logger: three tries, then the advice", {Try::Silent}, 3, 30, true},
        {"switched on before the second try", {Try::Silent, Try::Answers}, 2, 0, false},
        {"port ready for the third try",
         {Try::PortNotReady, Try::Silent, Try::Answers},
         3,
         0,
         false},
        {"silent once programming began: not tried again",
         {Try::SilentWhileProgramming},
         1,
         30,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SteppedStation s(settings, catalogue, c.tries);
        s.ports.Set({kPort});
        s.Start();
        for (int k = 2; k <= c.triesMade; ++k) {
            ASSERT_TRUE(s.StepUntilRetries(static_cast<size_t>(k - 1)));
            const Try failedTry = c.tries[std::min<size_t>(k - 2, c.tries.size() - 1)];
            const FailureCode failed =
                failedTry == Try::PortNotReady ? FailureCode::PortOpen : FailureCode::Communication;
            EXPECT_THAT(s.Out(),
                        HasSubstr(std::string(kPort) + ": " + std::to_string(ToInt(failed)) + " "));
            EXPECT_THAT(s.Out(), HasSubstr("; retry " + std::to_string(k) + " of 3 in 5 s"));
            s.WaitOutThePause();
            EXPECT_THAT(s.Out(), HasSubstr(std::string(kPort) + ": try " + std::to_string(k) +
                                           " of 3, updating"));
        }
        ASSERT_TRUE(s.StepUntilResults(1));
        s.Stop();

        EXPECT_EQ(s.TriesStarted(), c.triesMade);
        std::vector<SteppedStation::Retry> expected;
        for (int k = 2; k <= c.triesMade; ++k)
            expected.push_back({k, kStationRetryPauseMs});
        EXPECT_EQ(s.retries, expected);
        ASSERT_EQ(s.results.size(), 1u);
        EXPECT_EQ(s.results[0].exitStatus, c.code);
        const std::string advice = "tried 3 times: unplug the logger and plug it in again";
        if (c.advice)
            EXPECT_THAT(s.Out(), HasSubstr(advice));
        else
            EXPECT_THAT(s.Out(), Not(HasSubstr(advice)));
        // One logger, one result in the tally, whatever the tries.
        EXPECT_EQ(s.tally.updated + s.tally.failed, 1);
        EXPECT_EQ(s.tally.firstFailure, c.code);
    }
}

TEST_F(StationRetryTest, AnUnplugDuringThePauseEndsTheTriesAndTheNextPlugInStartsAfresh) {
    SteppedStation s(settings, catalogue, {Try::PortNotReady});
    s.ports.Set({kPort});
    s.Start();
    ASSERT_TRUE(s.StepUntilRetries(1));
    s.ports.Set({});
    ASSERT_TRUE(s.StepUntilResults(1));
    EXPECT_EQ(s.results[0].exitStatus, ToInt(FailureCode::PortOpen));
    // The pause runs out while it is unplugged: no try.
    s.clock.Advance(kStationRetryPauseMs);
    ASSERT_TRUE(s.ports.Step());
    ASSERT_TRUE(s.ports.Step());
    EXPECT_EQ(s.TriesStarted(), 1);

    s.ports.Set({kPort});
    ASSERT_TRUE(s.StepUntilRetries(2));
    EXPECT_EQ(s.TriesStarted(), 2);
    s.Stop();
    EXPECT_THAT(s.Out(), HasSubstr(std::string(kPort) + ": logger found, updating"));
    // Counted from the first try again.
    EXPECT_EQ(s.retries.back().next, 2);
    EXPECT_THAT(s.Out(), Not(HasSubstr("unplug the logger")));
    // The try that waited when Ctrl+C came is the logger's result.
    ASSERT_EQ(s.results.size(), 2u);
    EXPECT_EQ(s.tally.failed, 2);
    EXPECT_EQ(s.tally.updated, 0);
}

// With --json a retry is an event of its own, and the advice after the last try a remark.
TEST_F(StationRetryTest, InJsonARetryIsAnEventAndTheAdviceARemark) {
    SteppedStation s(settings, catalogue, {Try::PortNotReady});
    s.station.json = true;
    s.ports.Set({kPort});
    s.Start();
    for (size_t k = 1; k <= 2; ++k) {
        ASSERT_TRUE(s.StepUntilRetries(k));
        s.WaitOutThePause();
    }
    ASSERT_TRUE(s.StepUntilResults(1));
    s.Stop();
    EXPECT_THAT(s.Out(), HasSubstr("{\"event\":\"retry\",\"port\":\"/dev/ttyUSB7\",\"code\":10,"));
    EXPECT_THAT(s.Out(), HasSubstr(",\"try\":3,\"tries\":3,\"seconds\":5,\"slot\":{\"name\":null,"
                                   "\"position\":null}}\n{\"event\":\"result\""));
    EXPECT_THAT(s.Err(), HasSubstr("klx56-cli: station: /dev/ttyUSB7: tried 3 times; unplug the "
                                   "logger and plug it in again\n"));
}

// A network port as the test sets it: whether it answers, and every probe with the time it was
// made and how many of the port's updates had opened it without having ended.
class FakeProbe : public ReachabilityProbe {
public:
    explicit FakeProbe(Clock& clock) : clock_(clock) {}
    bool Reachable(const std::string&, std::stop_token) override {
        std::lock_guard lock(mutex_);
        probes_.push_back({clock_.NowMs(), updatesGoing_});
        made_.notify_all();
        return reachable_;
    }
    void Answer(bool reachable) {
        std::lock_guard lock(mutex_);
        reachable_ = reachable;
    }
    void UpdateBegan() {
        std::lock_guard lock(mutex_);
        ++updatesGoing_;
    }
    void UpdateEnded() {
        std::lock_guard lock(mutex_);
        --updatesGoing_;
    }
    struct Made {
        int64_t atMs;
        int updatesGoing;
    };
    std::vector<Made> Probes() {
        std::lock_guard lock(mutex_);
        return probes_;
    }
    // Probes run on threads of their own: waits until n have been made.
    bool WaitProbes(size_t n) {
        std::unique_lock lock(mutex_);
        return made_.wait_for(lock, std::chrono::seconds(10), [&] { return probes_.size() >= n; });
    }

private:
    Clock& clock_;
    std::mutex mutex_;
    std::condition_variable made_;
    bool reachable_ = false;
    int updatesGoing_ = 0;
    std::vector<Made> probes_;
};

// A device server that takes its time to answer the update's connection: the open waits until
// the test lets it go on, then is refused.
class HeldOpener : public PortOpener {
public:
    std::unique_ptr<Port> Open(const std::string&, int32_t, std::stop_token stop,
                               std::error_code& why) override {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, stop, [&] { return released_; });
        why = std::make_error_code(std::errc::connection_refused);
        return nullptr;
    }
    bool WaitEntered() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_; });
    }
    bool Entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool entered_ = false;
    bool released_ = false;
};

// The test's opener, lent to one lane.
class BorrowedOpener : public PortOpener {
public:
    explicit BorrowedOpener(PortOpener& inner) : inner_(inner) {}
    std::unique_ptr<Port> Open(const std::string& name, int32_t baud, std::stop_token stop,
                               std::error_code& why) override {
        return inner_.Open(name, baud, std::move(stop), why);
    }

private:
    PortOpener& inner_;
};

// A network slot is in no port list: the station probes it every period, takes it as plugged
// in while it answers, never probes it while its update runs nor in the period after, retries
// it like a local port, and updates it again only once it has stopped answering and answers
// again.
TEST_F(StationRetryTest, ANetworkSlotIsProbedAndNeverWhileItsUpdateRuns) {
    constexpr const char* kUrl = "socket://127.0.0.1:4001";
    constexpr int64_t kPeriod = kNetworkSlotProbeMs;
    SteppedStation s(settings, catalogue, {Try::Answers});
    FakeProbe probe(s.clock);
    HeldOpener held;
    int opened = 0;
    s.station.model.probe = &probe;
    s.station.model.slotList = {{"N1", kUrl}};
    s.station.model.makePortOpener = [&]() -> std::unique_ptr<PortOpener> {
        probe.UpdateBegan();
        if (++opened == 1)
            return std::make_unique<BorrowedOpener>(held);
        return OpenerFor(Try::Answers);
    };
    std::vector<int64_t> endedAtMs;
    // Kept as the station's own would keep them; the station stands still while they are read.
    s.station.onRetry = [&](const RunRecord&, int32_t next, int64_t dueMs) {
        probe.UpdateEnded();
        endedAtMs.push_back(s.clock.NowMs());
        s.retries.push_back({next, dueMs - s.clock.NowMs()});
    };
    s.station.onResult = [&](const RunRecord& r) {
        if (r.exitStatus == 0)
            probe.UpdateEnded();
        s.results.push_back(r);
    };
    // A local port of the adapter that is no slot's is not watched.
    s.ports.Set({kPort});
    s.Start();
    ASSERT_TRUE(s.ports.Step());
    ASSERT_TRUE(probe.WaitProbes(1));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(s.ports.Step());
    EXPECT_EQ(probe.Probes().size(), 1u) << "probed again before its period";
    EXPECT_EQ(opened, 0);

    // It answers: it is updated once the answer is in. The update's connection is slow to come.
    probe.Answer(true);
    s.clock.Advance(kPeriod);
    ASSERT_TRUE(s.StepUntil([&] { return held.Entered(); }));
    EXPECT_THAT(s.Out(), HasSubstr(std::string("N1 (") + kUrl + "): logger found, updating"));
    for (int i = 0; i < 4; ++i) {
        s.clock.Advance(kPeriod);
        ASSERT_TRUE(s.ports.Step());
    }
    EXPECT_EQ(probe.Probes().size(), 2u) << "probed while its update ran";

    // Refused: it still answered when last asked, so it is tried again after the pause; the
    // probe waits a period after the try.
    held.Release();
    ASSERT_TRUE(s.StepUntilRetries(1));
    EXPECT_THAT(s.Out(), HasSubstr(std::string("N1 (") + kUrl + "): 10 "));
    s.clock.Advance(kPeriod - 1);
    ASSERT_TRUE(s.ports.Step());
    ASSERT_TRUE(s.ports.Step());
    EXPECT_EQ(probe.Probes().size(), 2u) << "probed right after its update";

    // It stops answering before the retry is due: no retry; the try's result is the logger's.
    probe.Answer(false);
    s.clock.Advance(1);
    ASSERT_TRUE(s.StepUntilResults(1));
    EXPECT_EQ(s.results[0].exitStatus, ToInt(FailureCode::PortOpen));
    s.clock.Advance(kStationRetryPauseMs);
    ASSERT_TRUE(s.ports.Step());
    EXPECT_EQ(opened, 1);

    // Back: a new logger, updated; after that it stays answering and is left alone.
    probe.Answer(true);
    s.clock.Advance(kPeriod);
    ASSERT_TRUE(s.StepUntilResults(2));
    EXPECT_EQ(s.results[1].exitStatus, 0);
    for (int i = 0; i < 3; ++i) {
        s.clock.Advance(kPeriod);
        ASSERT_TRUE(s.ports.Step());
    }
    s.Stop();
    EXPECT_EQ(opened, 2);
    ASSERT_TRUE(s.results[1].slot.has_value());
    EXPECT_EQ(s.results[1].slot->name, "N1");
    EXPECT_EQ(s.results[1].port, kUrl);
    for (const FakeProbe::Made& made : probe.Probes()) {
        EXPECT_EQ(made.updatesGoing, 0) << "probed at " << made.atMs << " ms during an update";
        for (const int64_t ended : endedAtMs)
            EXPECT_FALSE(made.atMs >= ended && made.atMs < ended + kPeriod)
                << "probed at " << made.atMs << " ms, within a period after a try ended at "
                << ended << " ms";
    }
}

// A device server that is slow to answer, or does not answer at all: each probe waits until the
// test gives it an answer, or until it is told to stop (it gives up by itself after a while, so
// that a station that never stops it fails the test instead of hanging it).
class GatedProbe : public ReachabilityProbe {
public:
    bool Reachable(const std::string&, std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait_for(lock, stop, std::chrono::seconds(10),
                          [&] { return answer_.has_value(); });
        stopped_ = stopped_ || stop.stop_requested();
        const bool reachable = answer_.value_or(false);
        answer_.reset();
        return reachable;
    }
    // Waits until n probes have begun.
    bool WaitEntered(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_ >= n; });
    }
    void Answer(bool reachable) {
        std::lock_guard lock(mutex_);
        answer_ = reachable;
        changed_.notify_all();
    }
    int Entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    bool Stopped() {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::optional<bool> answer_;
    int entered_ = 0;
    bool stopped_ = false;
};

// A network slot whose probe is still connecting holds up nothing: the station's loop goes on,
// another slot's logger is updated meanwhile, no second probe of the slot goes out, and the
// answer is taken on a later pass of the loop.
TEST_F(StationRetryTest, ASlowProbeHoldsUpNeitherTheLoopNorTheOtherSlots) {
    constexpr const char* kUrl = "socket://127.0.0.1:4001";
    SteppedStation s(settings, catalogue, {Try::Answers});
    GatedProbe probe;
    s.station.model.probe = &probe;
    s.station.model.slotList = {{"N1", kUrl}, {"A1", kPort}};
    s.ports.Set({kPort});
    s.Start();
    ASSERT_TRUE(s.ports.Step());
    ASSERT_TRUE(probe.WaitEntered(1));
    ASSERT_TRUE(s.StepUntilResults(1));
    EXPECT_EQ(s.results[0].slot->name, "A1");
    for (int i = 0; i < 3; ++i) {
        s.clock.Advance(kNetworkSlotProbeMs);
        ASSERT_TRUE(s.ports.Step());
    }
    EXPECT_EQ(probe.Entered(), 1) << "a second probe of the slot while the first was out";
    EXPECT_THAT(s.Out(), Not(HasSubstr("N1 (")));

    probe.Answer(true);
    const std::string found = std::string("N1 (") + kUrl + "): logger found, updating";
    ASSERT_TRUE(s.StepUntil([&] { return s.Out().find(found) != std::string::npos; }));
    ASSERT_TRUE(s.StepUntilResults(2));
    EXPECT_EQ(s.results[1].slot->name, "N1");
    EXPECT_EQ(s.results[1].exitStatus, 0);
    s.Stop();
    EXPECT_FALSE(probe.Stopped());
}

// A try that falls due while a probe of its network port is out waits for the answer: it is
// made when the port still answers, and not at all when it has stopped answering.
TEST_F(StationRetryTest, ARetryWaitsForTheAnswerOfAProbeThatIsOut) {
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "still answers" : "stopped answering");
        SteppedStation s(settings, catalogue, {Try::PortNotReady, Try::Answers});
        GatedProbe probe;
        s.station.model.probe = &probe;
        s.station.model.slotList = {{"N1", "socket://127.0.0.1:4001"}};
        s.Start();
        ASSERT_TRUE(s.ports.Step());
        ASSERT_TRUE(probe.WaitEntered(1));
        probe.Answer(true);
        ASSERT_TRUE(s.StepUntilRetries(1));

        s.clock.Advance(kStationRetryPauseMs);
        ASSERT_TRUE(s.ports.Step());
        ASSERT_TRUE(probe.WaitEntered(2));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(s.ports.Step());
        EXPECT_EQ(s.TriesStarted(), 1) << "a try opened the port while a probe was out";

        probe.Answer(answers);
        ASSERT_TRUE(s.StepUntilResults(1));
        s.Stop();
        EXPECT_EQ(s.TriesStarted(), answers ? 2 : 1);
        EXPECT_EQ(s.results[0].exitStatus, answers ? 0 : ToInt(FailureCode::PortOpen));
    }
}

// Ctrl+C while a probe is connecting, on its own and while an update of another slot is
// connecting: the probe is told to stop and the station ends at once, as it would without it.
TEST_F(StationRetryTest, CtrlCEndsTheStationWhileAProbeIsConnecting) {
    for (const bool updating : {false, true}) {
        SCOPED_TRACE(updating ? "with an update going" : "idle");
        SteppedStation s(settings, catalogue, {Try::Answers});
        GatedProbe probe;
        HeldOpener held;
        s.station.model.probe = &probe;
        s.station.model.slotList = {{"N1", "rfc2217://[::1]:4002"}, {"A1", kPort}};
        s.station.model.makePortOpener = [&] { return std::make_unique<BorrowedOpener>(held); };
        s.ports.Set(updating ? std::vector<std::string>{kPort} : std::vector<std::string>{});
        s.Start();
        ASSERT_TRUE(s.ports.Step());
        ASSERT_TRUE(probe.WaitEntered(1));
        if (updating)
            ASSERT_TRUE(s.StepUntil([&] { return held.Entered(); }));
        else
            ASSERT_TRUE(s.ports.Step());
        const auto before = std::chrono::steady_clock::now();
        s.Stop();
        const auto took = std::chrono::steady_clock::now() - before;
        EXPECT_TRUE(probe.Stopped());
        EXPECT_LT(took, std::chrono::seconds(2)) << "the station waited for its probe";
        EXPECT_THAT(s.Out(), HasSubstr("Station closed: 0 updated, "));
        EXPECT_THAT(s.Out(), Not(HasSubstr("N1 (")));
    }
}

// Positions as a test sets them.
class FakePositions : public PortPositionSource {
public:
    std::optional<std::string> PositionOf(const std::string& port) const override {
        if (port == kPort)
            return "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0";
        return std::nullopt;
    }
};

// With --slot the station watches the labelled ports only, and names each result by its slot:
// its name and where it sits, in the line and in the JSON result.
TEST_F(StationRetryTest, LabelledSlotsAreTheOnlyPortsWatchedAndNameTheirResults) {
    const FakePositions positions;
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "lines");
        SteppedStation s(settings, catalogue, {Try::Answers});
        s.station.model.slotList = {{"A1", kPort}, {"B2", "/dev/klx-test-absent"}};
        s.station.model.positions = &positions;
        s.station.json = json;
        s.ports.Set({"/dev/ttyUSB3", kPort});
        s.Start();
        ASSERT_TRUE(s.StepUntilResults(1));
        ASSERT_TRUE(s.ports.Step());
        s.Stop();
        // ttyUSB3 is no slot's; B2's port is not there.
        EXPECT_EQ(s.TriesStarted(), 1);
        ASSERT_EQ(s.results.size(), 1u);
        ASSERT_TRUE(s.results[0].slot.has_value());
        EXPECT_EQ(s.results[0].slot->name, "A1");
        if (json) {
            EXPECT_THAT(s.Out(), HasSubstr(",\"slot\":{\"name\":\"A1\",\"position\":"
                                           "\"/dev/serial/by-path/"
                                           "pci-0000:00:14.0-usb-0:1.2:1.0-port0\"}}\n"));
        } else {
            EXPECT_THAT(s.Out(), HasSubstr("A1 (/dev/ttyUSB7): logger found, updating"));
            EXPECT_THAT(s.Out(), HasSubstr("A1 (/dev/ttyUSB7): 0 "));
        }
    }
}

// Without a name the position tells the sockets apart; the members the station does not know
// are null.
TEST_F(StationRetryTest, AnUnlabelledPortIsNamedByItsPosition) {
    const FakePositions positions;
    SteppedStation s(settings, catalogue, {Try::Answers, Try::Answers});
    s.station.model.positions = &positions;
    s.station.json = true;
    s.ports.Set({kPort, "/dev/ttyACM0"});
    s.Start();
    ASSERT_TRUE(s.StepUntilResults(2));
    s.Stop();
    EXPECT_THAT(s.Out(), HasSubstr("\"slot\":{\"name\":null,\"position\":\"/dev/serial/by-path/"
                                   "pci-0000:00:14.0-usb-0:1.2:1.0-port0\"}}"));
    EXPECT_THAT(s.Out(), HasSubstr("\"slot\":{\"name\":null,\"position\":null}}"));
    RunRecord named(kPort);
    named.slot = s.results[0].port == kPort ? s.results[0].slot : s.results[1].slot;
    EXPECT_EQ(cli::StationPortLabel(named), "/dev/ttyUSB7 (pci-0000:00:14.0-usb-0:1.2:1.0-port0)");
}

} // namespace
} // namespace klx::test
