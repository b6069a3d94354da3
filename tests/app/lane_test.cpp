// One lane driven as a window drives it: notifications handed over one at a time, the repeat
// after silence started by the front end's own timer once the lane says it is due, and the
// lane's record, port reason and silence guard.

#include "app/Lane.h"
#include "link/Failure.h"
#include "link/NotificationQueue.h"

#include "tests/bootloader/UpdateFixture.h"
#include "tests/support/ScriptedPortIo.h"

#include <gmock/gmock.h>

#include <chrono>

namespace klx::test {
namespace {

using ::testing::ElementsAre;
using Next = RunController::Next;
using namespace std::chrono_literals;

class Heard : public LaneObserver {
public:
    void Starting(size_t, const std::string& port) override { events.push_back("start " + port); }
    void GaveUp(size_t) override { events.push_back("gave up"); }
    void Finished(size_t, const RunRecord& record) override {
        events.push_back("finished " + std::to_string(record.exitStatus));
        finished = record;
    }
    std::vector<std::string> events;
    RunRecord finished;
};

class LaneTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        UseShortUpdateInBootloader();
    }

    LaneSetup Setup(PortOpener* io) {
        LaneSetup setup;
        setup.port = "ttyTEST";
        setup.update = settings;
        setup.catalogue = std::make_shared<const Catalogue>(catalogue);
        setup.env = LinkEnvironment{io, &clock, nullptr};
        return setup;
    }

    // Hands the lane its notifications one at a time, as a window's event queue would, until
    // one asks the front end to do something.
    LaneStep NextStep(Lane& lane) {
        for (;;) {
            const std::optional<Notification> n = queue->WaitPop(10s);
            if (!n) {
                ADD_FAILURE() << "the run did not end";
                return {};
            }
            const LaneStep step = lane.Handle(*n);
            if (step.next != Next::None)
                return step;
        }
    }

    std::shared_ptr<QueueSink> queue = std::make_shared<QueueSink>();
    FakeClock frontClock; // the window's timer: only the test moves it
    Heard heard;
};

TEST_F(LaneTest, TheRepeatAfterSilenceWaitsForTheFrontEndsTimer) {
    logger.inBootloader = false;
    logger.silentBootIdentities = 5;
    Lane lane(Setup(&port), queue, frontClock, &heard);
    lane.Start();

    EXPECT_EQ(NextStep(lane).next, Next::RepeatAfterPause);
    EXPECT_TRUE(lane.Busy());
    EXPECT_TRUE(lane.RepeatPending());
    EXPECT_FALSE(lane.RepeatDue());
    EXPECT_EQ(lane.RepeatPauseLeftMs(), kCommRestartWaitMs);
    frontClock.Advance(kCommRestartWaitMs - 1);
    EXPECT_FALSE(lane.RepeatDue());
    EXPECT_EQ(lane.RepeatPauseLeftMs(), 1);
    frontClock.Advance(1);
    EXPECT_TRUE(lane.RepeatDue());
    EXPECT_EQ(lane.RepeatPauseLeftMs(), 0);
    EXPECT_EQ(port.port.Opens(), 1);

    lane.StartRepeat();
    EXPECT_FALSE(lane.RepeatPending());
    const LaneStep last = NextStep(lane);
    EXPECT_EQ(last.next, Next::Finished);
    EXPECT_EQ(last.exitStatus, 0);
    EXPECT_EQ(last.view.shown.message.value_or(""), "Update KLX56 V1.50 succesfully completed.");
    EXPECT_EQ(port.port.Opens(), 2);
    EXPECT_TRUE(lane.Finished());
    EXPECT_FALSE(lane.Busy());
    EXPECT_EQ(lane.Record().repeats, 1);
    EXPECT_THAT(heard.events, ElementsAre("start ttyTEST", "start ttyTEST", "finished 0"));
}

TEST_F(LaneTest, TheRepeatAfterAProgrammingErrorIsDueAtOnce) {
    int echoes = 0;
    logger.echo = [&](int k, const std::string& line) {
        std::string e = line;
        if (k == 1 && ++echoes == 1) {
            std::swap(e[9], e[11]);
            std::swap(e[10], e[12]);
        }
        return e;
    };
    Lane lane(Setup(&port), queue, frontClock, &heard);
    lane.Start();
    EXPECT_EQ(NextStep(lane).next, Next::RepeatNow);
    EXPECT_TRUE(lane.RepeatDue());
    EXPECT_EQ(lane.RepeatPauseLeftMs(), 0);
    lane.StartRepeat();
    EXPECT_EQ(NextStep(lane).exitStatus, 0);
    EXPECT_EQ(frontClock.NowMs(), 0);
}

// The lane makes its own port when none is given and keeps the operating system's reason of
// a port that cannot be opened, in the record its views get.
TEST_F(LaneTest, APortThatCannotBeOpenedEndsWithItsReason) {
    int made = 0;
    LaneSetup setup = Setup(nullptr);
    setup.makePortOpener = [&made] {
        ++made;
        auto io = std::make_unique<ScriptedPortIo>();
        io->FailOpen(std::make_error_code(std::errc::permission_denied));
        return io;
    };
    Lane lane(setup, queue, frontClock, &heard);
    EXPECT_EQ(made, 1);
    lane.Start();
    const LaneStep step = NextStep(lane);
    EXPECT_EQ(step.exitStatus, ToInt(FailureCode::PortOpen));
    ASSERT_TRUE(lane.PortReason());
    EXPECT_FALSE(lane.PortReason()->empty());
    EXPECT_EQ(heard.finished.reason, *lane.PortReason());
    EXPECT_EQ(lane.Record().reason, *lane.PortReason());
}

// A run always ends with a final notification; the guard is for a fault only, and a pause
// before a repeat is not silence.
TEST_F(LaneTest, ARunThatStopsReportingIsGivenUpAfterTheLimit) {
    logger.inBootloader = false;
    logger.silentBootIdentities = 5;
    Lane lane(Setup(&port), queue, frontClock, &heard);
    lane.Start();
    ASSERT_EQ(NextStep(lane).next, Next::RepeatAfterPause);
    frontClock.Advance(60 * 60 * 1000);
    EXPECT_FALSE(lane.SilentFor(1000));

    lane.StartRepeat();
    // The repeat's notifications are never handed over.
    EXPECT_FALSE(lane.SilentFor(1000));
    frontClock.Advance(999);
    EXPECT_FALSE(lane.SilentFor(1000));
    frontClock.Advance(1);
    EXPECT_TRUE(lane.SilentFor(1000));
    lane.GiveUp();
    EXPECT_TRUE(lane.Finished());
    EXPECT_EQ(lane.Record().exitStatus, kExitStatusUnexpected);
    EXPECT_EQ(lane.Record().text, "the run stopped reporting");
    EXPECT_FALSE(lane.SilentFor(1000));
    EXPECT_THAT(heard.events, ElementsAre("start ttyTEST", "start ttyTEST", "gave up",
                                          "finished " + std::to_string(kExitStatusUnexpected)));
}

// The window's one lane serves every Update, on whatever port is chosen then.
TEST_F(LaneTest, AFinishedLaneStartsAgainWithAFreshRecord) {
    LaneSetup setup = Setup(&port);
    setup.hints = PresenterOptions::Hints::Window;
    setup.cancelHoldsForRepeats = false;
    Lane lane(setup, queue, frontClock, &heard);
    settings.readInfoOnly = true;
    lane.Start("ttyA", settings, std::make_shared<const Catalogue>(catalogue));
    const LaneStep info = NextStep(lane);
    EXPECT_EQ(info.exitStatus, ToInt(FailureCode::ReadInfoOnly));
    EXPECT_EQ(info.view.loggerRemark.value_or(""), kWaitingInBootloaderText);
    EXPECT_EQ(lane.Record().port, "ttyA");

    settings.readInfoOnly = false;
    lane.Start("ttyB", settings, std::make_shared<const Catalogue>(catalogue));
    EXPECT_FALSE(lane.Finished());
    EXPECT_EQ(lane.Record().port, "ttyB");
    EXPECT_EQ(NextStep(lane).exitStatus, 0);
    EXPECT_EQ(lane.Record().exitStatus, 0);
    EXPECT_EQ(port.port.OpenedName(), "ttyB");
    EXPECT_THAT(heard.events, ElementsAre("start ttyA", "finished 70", "start ttyB", "finished 0"));
}

} // namespace
} // namespace klx::test
