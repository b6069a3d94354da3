// Runs on their own thread, owned by whoever started them: Cancel is a stop request that wakes
// a pause at once, and the thread is joined before its owner goes away.

#include "link/Failure.h"
#include "link/Run.h"
#include "link/RunThread.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RecordingSink.h"
#include "tests/support/ScriptedPortIo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace klx::test {
namespace {

using namespace std::chrono_literals;

const std::array<uint8_t, 7> kIdentity = {0x01, 0x00, 0x66, 0x06, 0x01, 0x02, 0x00};
// Long enough that a run still in it at the end of a test would hang the test.
constexpr int32_t kLongPauseMs = 600'000;
// A bound for things that happen at once; generous for a loaded machine.
constexpr auto kPrompt = 10s;

TEST(RunThread, RunsOnItsOwnThreadAndReleasesItsBodyWhenJoined) {
    ScriptedPortIo io;
    FakeClock clock;
    io.QueueFrame(kIdentity);
    auto sink = std::make_shared<RecordingSink>();
    auto held = std::make_shared<int>(0);
    std::promise<void> entered;
    std::promise<void> leave;
    auto leaveSignal = leave.get_future().share();
    const auto caller = std::this_thread::get_id();
    std::thread::id bodyThread;

    RunThread run;
    run.Start([&, held](std::stop_token stop) {
        bodyThread = std::this_thread::get_id();
        ExecuteRun("ttyACM0", sink, LinkEnvironment{&io, &clock, nullptr}, stop,
                   [&](Link& link, Progress&) {
                       link.Command(1);
                       entered.set_value();
                       leaveSignal.wait_for(5s);
                   });
    });
    ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(run.Running());
    EXPECT_FALSE(run.WaitFor(20ms));
    leave.set_value();

    auto posted = sink->WaitForFinal(5s);
    ASSERT_TRUE(posted.has_value());
    EXPECT_EQ(posted->back(), (Notification{NotifyCode::Success, 0}));
    ASSERT_TRUE(run.WaitFor(5000ms));
    EXPECT_FALSE(run.Running());
    run.Join();
    EXPECT_EQ(held.use_count(), 1) << "the body is still held after the join";
    EXPECT_NE(bodyThread, caller);
    EXPECT_FALSE(io.IsOpen());
}

// A run in a long pause of the real clock ends as soon as Cancel comes, cancelled before its
// next try.
TEST(RunThread, StopRequestWakesAPauseAtOnce) {
    ScriptedPortIo io;
    auto sink = std::make_shared<RecordingSink>();
    std::promise<void> pausing;
    RunThread run;
    run.Start([&](std::stop_token stop) {
        ExecuteRun("ttyACM0", sink, LinkEnvironment{&io, nullptr, nullptr}, stop,
                   [&](Link& link, Progress&) {
                       pausing.set_value();
                       link.Pause(kLongPauseMs);
                       link.Command(1);
                   });
    });
    ASSERT_EQ(pausing.get_future().wait_for(kPrompt), std::future_status::ready);
    run.RequestStop();
    EXPECT_TRUE(run.StopRequested());
    ASSERT_TRUE(run.WaitFor(kPrompt));
    EXPECT_EQ(sink->Posted(),
              (std::vector<Notification>{{NotifyCode::Failure, ToInt(FailureCode::Cancelled)}}));
    EXPECT_EQ(io.CountOf(PortCall::Write), 2) << "only the wake frames went out";
}

TEST(RunThread, DestructorStopsAndJoins) {
    ScriptedPortIo io;
    auto sink = std::make_shared<RecordingSink>();
    std::promise<void> pausing;
    std::atomic<bool> ended{false};
    {
        RunThread run;
        run.Start([&](std::stop_token stop) {
            ExecuteRun("ttyACM0", sink, LinkEnvironment{&io, nullptr, nullptr}, stop,
                       [&](Link& link, Progress&) {
                           pausing.set_value();
                           link.Pause(kLongPauseMs);
                       });
            ended = true;
        });
        ASSERT_EQ(pausing.get_future().wait_for(kPrompt), std::future_status::ready);
    }
    EXPECT_TRUE(ended.load()) << "the owner went away before its run ended";
    // Cancel during the last pause of a procedure that has no more exchanges: the run completes.
    EXPECT_EQ(sink->Posted(), (std::vector<Notification>{{NotifyCode::Success, 0}}));
    EXPECT_FALSE(io.IsOpen());
}

TEST(RunThread, StartedStoppedTheRunIsCancelledBeforeItsFirstFrame) {
    ScriptedPortIo io;
    FakeClock clock;
    auto sink = std::make_shared<RecordingSink>();
    bool procedureEntered = false;
    RunThread run;
    run.Start(
        [&](std::stop_token stop) {
            ExecuteRun("ttyACM0", sink, LinkEnvironment{&io, &clock, nullptr}, stop,
                       [&](Link&, Progress&) { procedureEntered = true; });
        },
        true);
    ASSERT_TRUE(run.WaitFor(kPrompt));
    run.Join();
    EXPECT_EQ(sink->Posted(),
              (std::vector<Notification>{{NotifyCode::Failure, ToInt(FailureCode::Cancelled)}}));
    EXPECT_EQ(io.CountOf(PortCall::Write), 0);
    EXPECT_FALSE(procedureEntered);
}

TEST(RunThread, StartJoinsTheFinishedRunBeforeAndStartsUncancelled) {
    std::thread::id first;
    std::thread::id second;
    bool secondStopped = true;
    RunThread run;
    run.Start([&](std::stop_token) { first = std::this_thread::get_id(); });
    ASSERT_TRUE(run.WaitFor(kPrompt));
    run.RequestStop();
    run.Start([&](std::stop_token stop) {
        second = std::this_thread::get_id();
        secondStopped = stop.stop_requested();
    });
    EXPECT_FALSE(run.StopRequested()) << "a new run starts with a Cancel of its own";
    run.Join();
    EXPECT_NE(first, std::thread::id());
    EXPECT_NE(second, std::thread::id());
    EXPECT_FALSE(secondStopped);
}

TEST(RunThread, NothingStartedIsHarmless) {
    RunThread run;
    EXPECT_FALSE(run.Running());
    EXPECT_TRUE(run.WaitFor(0ms));
    run.Join();
    run.RequestStop();
}

} // namespace
} // namespace klx::test
