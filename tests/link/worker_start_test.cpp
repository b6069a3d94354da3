// Workers on their own detached thread: the body runs once, the worker is released afterwards,
// and the process-wide count lets a program end wait for running workers (bounded).

#include "tests/link/TestWorker.h"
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

// Raises a shared flag in its destructor so the test can see the worker was deleted after its
// thread ended; the shared_ptr keeps the flag alive after the worker is gone.
class ReleasedWorker : public TestWorker {
public:
    ReleasedWorker(std::shared_ptr<NotificationSink> sink, LinkEnvironment env,
                   std::shared_ptr<std::atomic<bool>> released)
        : TestWorker(std::move(sink), 3, "ttyACM0", env), released_(std::move(released)) {}
    ~ReleasedWorker() override { *released_ = true; }

private:
    std::shared_ptr<std::atomic<bool>> released_;
};

TEST(WorkerStart, RunsOnItsOwnThreadAndIsReleasedAfterwards) {
    CancelRequested = false;
    ScriptedPortIo io;
    FakeClock clock;
    auto sink = std::make_shared<RecordingSink>();
    auto released = std::make_shared<std::atomic<bool>>(false);
    std::promise<void> entered;
    std::promise<void> leave;
    // Shared so the body, which captures by reference, can wait on it; the bounded wait_for keeps
    // a failing test from hanging the body forever.
    auto leaveSignal = leave.get_future().share();

    auto worker =
        std::make_unique<ReleasedWorker>(sink, LinkEnvironment{&io, &clock, nullptr}, released);
    const auto caller = std::this_thread::get_id();
    std::thread::id bodyThread;
    worker->body = [&](TestWorker&) {
        bodyThread = std::this_thread::get_id();
        entered.set_value();
        leaveSignal.wait_for(5s);
    };
    // Start takes ownership; from here on only the worker's thread may delete it.
    TCommThread::Start(std::move(worker));

    ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(TCommThread::ActiveWorkers(), 1);
    // While the body is held inside, a 20 ms wait must time out and report false.
    EXPECT_FALSE(TCommThread::WaitForWorkers(20));
    leave.set_value();

    // Waits for the final notification, which comes only after the body returned and the port was
    // closed.
    auto posted = sink->WaitForFinal(5s);
    ASSERT_TRUE(posted.has_value());
    EXPECT_EQ(posted->back(), (Notification{NOTIFY_SUCCESS, 3}));
    ASSERT_TRUE(TCommThread::WaitForWorkers(5000));
    EXPECT_EQ(TCommThread::ActiveWorkers(), 0);
    EXPECT_TRUE(released->load());
    EXPECT_NE(bodyThread, caller);
    EXPECT_FALSE(io.IsOpen());
}

TEST(WorkerStart, NothingToStartIsHarmless) {
    // A null worker is not counted, so a wait of 0 ms succeeds at once.
    TCommThread::Start(nullptr);
    EXPECT_TRUE(TCommThread::WaitForWorkers(0));
}

} // namespace
} // namespace klx::test
