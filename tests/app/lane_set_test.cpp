// Several runs at once on the tool's one thread: the pause before a communication repeat is a
// deadline of its own lane (on the fake clock), so it holds up neither the other lane nor the
// tool, and Ctrl+C during that pause ends the lane at once.

#include "app/LaneSet.h"
#include "link/Failure.h"

#include "tests/bootloader/UpdateFixture.h"

#include <gmock/gmock.h>

#include <map>

namespace klx::test {
namespace {

class Finishes : public LaneObserver {
public:
    void Notified(size_t lane, const Notification& n, const RunRecord&) override {
        if (n.code == NotifyCode::CommRestart)
            ++commRestarts[lane];
    }
    void Finished(size_t lane, const RunRecord& record) override { records[lane] = record; }
    std::map<size_t, RunRecord> records;
    std::map<size_t, int> commRestarts;
};

class LaneSetTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        auto lines = DataRecords(3);
        lines.push_back(kEofLine);
        UseFileImage(lines);
        logger.inBootloader = true;
        // The other lane's logger: the same board, but deaf to its first identity exchange, so
        // that its first run ends asking for a repeat after the pause.
        deaf.inBootloader = true;
        deaf.silentBootIdentities = 5;
    }

    void Add(LaneSet& lanes, PortOpener& io) {
        LaneSetup setup;
        setup.port = "ttyTEST";
        setup.update = settings;
        setup.catalogue = std::make_shared<const Catalogue>(catalogue);
        setup.env = LinkEnvironment{&io, &runClock, nullptr};
        setup.maxRepeats = 3;
        lanes.Add(setup);
    }

    // Pumps until the lane has finished, for at most a bounded number of passes.
    bool PumpUntilFinished(LaneSet& lanes, size_t lane) {
        for (int i = 0; i < 500 && !finishes.records.count(lane); ++i)
            lanes.Pump(10);
        return finishes.records.count(lane) > 0;
    }
    // Pumps until the lane's run has ended asking for a communication repeat (its thread is
    // then done with its port).
    bool PumpUntilRepeatDue(LaneSet& lanes, size_t lane) {
        for (int i = 0; i < 500 && !finishes.commRestarts.count(lane); ++i)
            lanes.Pump(10);
        return finishes.commRestarts.count(lane) > 0;
    }

    Journal deafJournal;
    LoggerModel deaf;
    LoggerPort deafPort{deaf, &deafJournal};
    FakeClock runClock;  // the runs' own pauses, taken at once
    FakeClock deadlines; // the tool's clock: only the test moves it
    Finishes finishes;
    std::atomic<bool> interrupted{false};
};

TEST_F(LaneSetTest, ThePauseBeforeACommunicationRepeatHoldsUpOnlyItsOwnLane) {
    LaneSet lanes(deadlines, finishes, interrupted);
    Add(lanes, deafPort); // lane 0
    Add(lanes, port);     // lane 1

    ASSERT_TRUE(PumpUntilFinished(lanes, 1));
    ASSERT_TRUE(PumpUntilRepeatDue(lanes, 0));
    EXPECT_EQ(finishes.records[1].exitStatus, 0);
    // Lane 0 waits out its pause on the tool's clock, which has not moved.
    EXPECT_EQ(finishes.records.count(0), 0u);
    EXPECT_EQ(lanes.Running(), 1u);
    for (int i = 0; i < 5; ++i)
        lanes.Pump(1);
    EXPECT_EQ(deafPort.port.Opens(), 1);

    deadlines.Advance(kCommRestartWaitMs - 1);
    lanes.Pump(1);
    EXPECT_EQ(deafPort.port.Opens(), 1);
    deadlines.Advance(1);
    ASSERT_TRUE(PumpUntilFinished(lanes, 0));
    EXPECT_EQ(deafPort.port.Opens(), 2);
    EXPECT_EQ(finishes.records[0].exitStatus, 0);
    EXPECT_EQ(finishes.records[0].repeats, 1);
    EXPECT_EQ(lanes.Running(), 0u);
}

TEST_F(LaneSetTest, CtrlCDuringThePauseEndsTheLaneAtOnce) {
    LaneSet lanes(deadlines, finishes, interrupted);
    Add(lanes, deafPort);
    ASSERT_TRUE(PumpUntilRepeatDue(lanes, 0));
    interrupted = true;
    ASSERT_TRUE(PumpUntilFinished(lanes, 0));
    EXPECT_EQ(finishes.records[0].exitStatus, ToInt(FailureCode::Cancelled));
    // The tool's clock never moved: the pause was not waited out.
    EXPECT_EQ(deadlines.NowMs(), 0);
}

// The single-port command line sleeps the pause whole on its clock, and a Ctrl+C during it
// makes the repeat start cancelled rather than cut the pause short.
TEST_F(LaneSetTest, ASleptPauseIsWaitedOutWholeAndCarriesACtrlCIntoTheRepeat) {
    const struct {
        const char* what;
        bool ctrlCDuringPause;
        int32_t status;
    } cases[] = {
        {"runs through", false, 0},
        {"Ctrl+C in the pause", true, ToInt(FailureCode::Cancelled)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoggerModel model;
        model.inBootloader = true;
        model.silentBootIdentities = 5;
        LoggerPort io{model, nullptr};
        finishes = Finishes();
        interrupted = false;
        FakeClock sleeper;
        sleeper.OnSleep([&](int32_t) { interrupted = c.ctrlCDuringPause; });
        LaneSet lanes(sleeper, finishes, interrupted, LaneSet::Pause::Sleep);
        Add(lanes, io);
        ASSERT_TRUE(PumpUntilFinished(lanes, 0));
        EXPECT_EQ(sleeper.Sleeps(), std::vector<int32_t>{kCommRestartWaitMs});
        EXPECT_EQ(finishes.records[0].exitStatus, c.status);
        EXPECT_EQ(finishes.records[0].repeats, 1);
        EXPECT_EQ(io.port.Opens(), 2);
    }
}

} // namespace
} // namespace klx::test
