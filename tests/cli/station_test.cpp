// klx56-cli station against simulated loggers whose ports a fake port list makes appear and
// disappear: each logger is updated when its port appears, once only while it stays, again
// after it was unplugged; a failure is counted and the tally comes after Ctrl+C.

#include "app/PortWatcher.h"
#include "app/RunRecord.h"
#include "cli/Station.h"
#include "link/Failure.h"
#include "link/PortFactory.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WrittenText.h"

#include <gmock/gmock.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace klx::test {
namespace {

using ::testing::HasSubstr;

// The port list as the test sets it; counts how often it was read, so the test can wait for
// the station to have looked again instead of sleeping.
class FakePorts : public PortSource {
public:
    std::vector<std::string> Ports() override {
        std::lock_guard lock(mutex_);
        ++reads_;
        changed_.notify_all();
        return ports_;
    }
    void Set(std::vector<std::string> ports) {
        std::lock_guard lock(mutex_);
        ports_ = std::move(ports);
    }
    // Waits until the list has been read twice more (so once after a Set for certain).
    bool WaitForReads() {
        std::unique_lock lock(mutex_);
        const int64_t target = reads_ + 2;
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return reads_ >= target; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> ports_;
    int64_t reads_ = 0;
};

// The results as the station hands them over.
class Results {
public:
    void Add(const RunRecord& r) {
        std::lock_guard lock(mutex_);
        records_.push_back(r);
        changed_.notify_all();
    }
    bool WaitFor(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60),
                                 [&] { return records_.size() >= count; });
    }
    std::vector<RunRecord> Records() {
        std::lock_guard lock(mutex_);
        return records_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RunRecord> records_;
};

TEST(Station, UpdatesEachLoggerAsItAppearsAndOnceWhileItStays) {
    // Logger 2 echoes a record wrong every time: with no repeats allowed it fails at once.
    ChildProcess sim(KLX_SIM_PATH,
                     {"--count", "2", "--preset", "5", "--logger", "2", "--wrong-echo-always", "3"},
                     {}, "", "", true);
    const std::string good = sim.FirstLine();
    const std::string bad = sim.FirstLine();
    ASSERT_FALSE(good.empty());
    ASSERT_FALSE(bad.empty());

    FakePorts ports;
    Results results;
    cli::StationSettings settings;
    settings.model.catalogue = std::make_shared<const Catalogue>();
    settings.model.maxRestarts = 0;
    settings.model.pollMs = 20;
    settings.model.makePortOpener = [] { return std::make_unique<PortFactory>(); };
    settings.onResult = [&](const RunRecord& r) { results.Add(r); };
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    cli::RunOutput lines(out);
    cli::StationOutput output{lines, err, false};
    cli::ConsoleSignals signals;
    StationTally tally;
    std::jthread station(
        [&] { tally = cli::RunStation(settings, ports, output, SystemClock(), signals); });

    ports.Set({good});
    ASSERT_TRUE(results.WaitFor(1));
    // Still plugged in: looked at again, not updated again.
    ASSERT_TRUE(ports.WaitForReads());
    ports.Set({good, bad});
    ASSERT_TRUE(results.WaitFor(2));
    // Unplugged and plugged in again: a fresh update.
    ports.Set({bad});
    ASSERT_TRUE(ports.WaitForReads());
    ports.Set({good, bad});
    ASSERT_TRUE(results.WaitFor(3));
    ASSERT_TRUE(ports.WaitForReads());
    signals.interrupted = true;
    station.join();
    sim.Signal(SIGTERM);
    sim.Wait(5000);

    const std::vector<RunRecord> r = results.Records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].port, good);
    EXPECT_EQ(r[0].exitStatus, 0);
    EXPECT_EQ(r[1].port, bad);
    EXPECT_EQ(r[1].exitStatus, ToInt(FailureCode::Programming));
    EXPECT_EQ(r[2].port, good);
    EXPECT_EQ(r[2].exitStatus, 0);
    EXPECT_EQ(tally.updated, 2);
    EXPECT_EQ(tally.failed, 1);
    EXPECT_EQ(tally.cancelled, 0);
    EXPECT_EQ(tally.firstFailure, ToInt(FailureCode::Programming));

    const std::string text = ReadAll(out);
    EXPECT_THAT(text, HasSubstr(good + ": 0 Update KLX56 V1.69 succesfully completed."));
    EXPECT_THAT(text, HasSubstr(bad + ": 44 Aborted because programming error!"));
    EXPECT_THAT(text, HasSubstr("Station closed: 2 updated, 1 failed, 0 cancelled\n"));
    std::fclose(out);
    std::fclose(err);
}

// A logger swapped while its port's update still runs is a logger of its own: it gets an
// update once the one going has ended (the port is not opened twice at once), and only one.
TEST(Station, ALoggerPluggedBackInDuringItsUpdateIsUpdatedOnceThatUpdateHasEnded) {
    // Every update waits 2 s for the restart, so the port is back well before the first ends.
    ChildProcess sim(KLX_SIM_PATH, {"--preset", "5"}, {}, "", "", true);
    const std::string pty = sim.FirstLine();
    ASSERT_FALSE(pty.empty());

    FakePorts ports;
    Results results;
    cli::StationSettings settings;
    settings.model.catalogue = std::make_shared<const Catalogue>();
    settings.model.maxRestarts = 0;
    settings.model.pollMs = 20;
    settings.onResult = [&](const RunRecord& r) { results.Add(r); };
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    cli::RunOutput lines(out);
    cli::StationOutput output{lines, err, false};
    cli::ConsoleSignals signals;
    StationTally tally;
    std::jthread station(
        [&] { tally = cli::RunStation(settings, ports, output, SystemClock(), signals); });
    // Ends the station also when an assertion leaves early, before its thread is joined.
    struct CtrlCAtExit {
        std::atomic<bool>& flag;
        ~CtrlCAtExit() { flag = true; }
    } ctrlCAtExit{signals.interrupted};

    ports.Set({pty});
    ASSERT_TRUE(ports.WaitForReads());
    ports.Set({});
    ASSERT_TRUE(ports.WaitForReads());
    ports.Set({pty});
    ASSERT_TRUE(ports.WaitForReads());
    const bool firstStillGoing = results.Records().empty();
    ASSERT_TRUE(results.WaitFor(2));
    // Still plugged in after the second update: looked at again, not updated a third time.
    ASSERT_TRUE(ports.WaitForReads());
    ASSERT_TRUE(ports.WaitForReads());
    signals.interrupted = true;
    station.join();
    sim.Signal(SIGTERM);
    sim.Wait(5000);

    EXPECT_TRUE(firstStillGoing) << "the first update ended before the port came back";
    const std::vector<RunRecord> r = results.Records();
    ASSERT_EQ(r.size(), 2u);
    for (const RunRecord& record : r) {
        EXPECT_EQ(record.port, pty);
        EXPECT_EQ(record.exitStatus, 0);
    }
    EXPECT_EQ(tally.updated, 2);
    EXPECT_EQ(tally.failed, 0);
    EXPECT_EQ(tally.cancelled, 0);
    std::fclose(out);
    std::fclose(err);
}

TEST(Station, CtrlCCancelsTheUpdatesStillGoingAndCountsThemApart) {
    // Paced, so that the update is still going when Ctrl+C comes.
    ChildProcess sim(KLX_SIM_PATH, {"--preset", "5", "--baud", "9600"}, {}, "", "", true);
    const std::string pty = sim.FirstLine();
    ASSERT_FALSE(pty.empty());
    FakePorts ports;
    ports.Set({pty});
    cli::StationSettings settings;
    settings.model.catalogue = std::make_shared<const Catalogue>();
    settings.model.pollMs = 20;
    settings.json = true;
    settings.model.makePortOpener = [] { return std::make_unique<PortFactory>(); };
    std::FILE* out = std::tmpfile();
    cli::RunOutput lines(out);
    cli::StationOutput output{lines, out, false};
    cli::ConsoleSignals signals;
    StationTally tally;
    {
        std::jthread station(
            [&] { tally = cli::RunStation(settings, ports, output, SystemClock(), signals); });
        ASSERT_TRUE(ports.WaitForReads());
        signals.interrupted = true;
    }
    sim.Signal(SIGTERM);
    sim.Wait(5000);
    EXPECT_EQ(tally.cancelled, 1);
    EXPECT_EQ(tally.failed, 0);
    EXPECT_EQ(tally.firstFailure, 0);
    const std::string text = ReadAll(out);
    EXPECT_THAT(text, HasSubstr("{\"event\":\"result\",\"port\":\"" + pty + "\",\"code\":20,"));
    EXPECT_THAT(text,
                HasSubstr("{\"event\":\"tally\",\"updated\":0,\"failed\":0,\"cancelled\":1}\n"));
    std::fclose(out);
}

// The terminal or the session went away: the update going on finishes (a half-programmed logger
// is worse than a bench nobody watches), a logger plugged in afterwards waits, and the tally
// follows.
TEST(Station, AHangUpLetsTheUpdateGoingFinishAndStartsNoNewOne) {
    ChildProcess sim(KLX_SIM_PATH, {"--count", "2", "--preset", "5"}, {}, "", "", true);
    const std::string first = sim.FirstLine();
    const std::string second = sim.FirstLine();
    ASSERT_FALSE(second.empty());
    FakePorts ports;
    Results results;
    cli::StationSettings settings;
    settings.model.catalogue = std::make_shared<const Catalogue>();
    settings.model.pollMs = 20;
    settings.model.makePortOpener = [] { return std::make_unique<PortFactory>(); };
    settings.onResult = [&](const RunRecord& r) { results.Add(r); };
    std::FILE* out = std::tmpfile();
    cli::RunOutput lines(out);
    cli::StationOutput output{lines, out, false};
    cli::ConsoleSignals signals;
    StationTally tally;
    bool stillGoing = false;
    {
        std::jthread station(
            [&] { tally = cli::RunStation(settings, ports, output, SystemClock(), signals); });
        struct CtrlCAtExit {
            std::atomic<bool>& flag;
            ~CtrlCAtExit() { flag = true; }
        } ctrlCAtExit{signals.interrupted};
        ports.Set({first});
        ASSERT_TRUE(ports.WaitForReads());
        signals.hungUp = true;
        stillGoing = results.Records().empty();
        ports.Set({first, second});
        ASSERT_TRUE(results.WaitFor(1));
    }
    sim.Signal(SIGTERM);
    sim.Wait(5000);
    EXPECT_TRUE(stillGoing) << "the update ended before the hang-up";
    const std::vector<RunRecord> r = results.Records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].port, first);
    EXPECT_EQ(r[0].exitStatus, 0);
    EXPECT_EQ(tally.updated, 1);
    EXPECT_EQ(tally.cancelled, 0);
    EXPECT_THAT(ReadAll(out), HasSubstr("Station closed: 1 updated, 0 failed, 0 cancelled\n"));
    std::fclose(out);
}

// A run log on a full disk: the update that could not be logged counts as it ended, the
// station says why at once, starts no other logger and ends by itself with its tally. The
// process's file-size limit, reached by the log already, stands in for the full disk, since a
// log must be a regular file.
TEST(Station, ARunLogThatCannotBeWrittenStopsTheStationFromStartingTheNextLogger) {
    ChildProcess sim(KLX_SIM_PATH, {"--count", "2", "--preset", "5"}, {}, "", "", true);
    const std::string first = sim.FirstLine();
    const std::string second = sim.FirstLine();
    ASSERT_FALSE(second.empty());

    const std::string path = std::filesystem::temp_directory_path() /
                             ("klx-station-full-" + std::to_string(::getpid()) + ".log");
    constexpr rlim_t kLimit = 64 * 1024;
    std::ofstream(path) << std::string(kLimit, ' ');
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    struct SizeLimit {
        struct rlimit before;
        void (*previous)(int);
        explicit SizeLimit(struct rlimit b) : before(b), previous(::signal(SIGXFSZ, SIG_IGN)) {
            struct rlimit full = before;
            full.rlim_cur = kLimit;
            ::setrlimit(RLIMIT_FSIZE, &full);
        }
        ~SizeLimit() {
            ::setrlimit(RLIMIT_FSIZE, &before);
            ::signal(SIGXFSZ, previous);
        }
    } sizeLimit(before);
    RunLogFile file(path);
    ASSERT_FALSE(file.Open());
    RunLog log(file, RunLogFacts{"klx56-cli", "1.0", "bench-pc", "bench-1", ""});
    FakePorts ports;
    Results results;
    cli::StationSettings settings;
    settings.model.catalogue = std::make_shared<const Catalogue>();
    settings.model.maxRestarts = 0;
    settings.model.pollMs = 20;
    settings.model.log = &log;
    settings.onResult = [&](const RunRecord& r) { results.Add(r); };
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    cli::RunOutput lines(out);
    cli::StationOutput output{lines, err, false};
    cli::ConsoleSignals signals;
    StationTally tally;
    std::atomic<bool> ended{false};
    std::jthread station([&] {
        tally = cli::RunStation(settings, ports, output, SystemClock(), signals);
        ended = true;
    });
    struct CtrlCAtExit {
        std::atomic<bool>& flag;
        ~CtrlCAtExit() { flag = true; }
    } ctrlCAtExit{signals.interrupted};

    ports.Set({first});
    ASSERT_TRUE(results.WaitFor(1));
    // The next logger comes while the station winds down: it is not started.
    ports.Set({first, second});
    for (int i = 0; i < 500 && !ended; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended) << "the station went on after its log failed";
    signals.interrupted = true;
    station.join();
    sim.Signal(SIGTERM);
    sim.Wait(5000);

    ASSERT_EQ(results.Records().size(), 1u);
    EXPECT_EQ(results.Records()[0].exitStatus, 0);
    EXPECT_TRUE(tally.logFailed);
    EXPECT_EQ(tally.updated, 1);
    EXPECT_EQ(tally.failed, 0);
    EXPECT_EQ(ReadAll(err), "klx56-cli: station: waiting for loggers on the ports of the adapter "
                            "(Ctrl+C ends)\n"
                            "klx56-cli: station: cannot write the run log \"" +
                                path +
                                "\": File too large; no further logger is started, the updates "
                                "going are finished\n");
    EXPECT_THAT(ReadAll(out), HasSubstr("Station closed: 1 updated, 0 failed, 0 cancelled\n"));
    std::fclose(out);
    std::fclose(err);
    std::filesystem::remove(path);
}

} // namespace
} // namespace klx::test
