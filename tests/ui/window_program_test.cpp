// The desktop program's windows with the log-out's handler: a SIGTERM is caught for as long as
// the window may still wait for its run, the destructor's join included, and only then given
// back.

#include "WindowFixture.h"
#include "ui/qt/WindowProgram.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <signal.h>

namespace klx::test {
namespace {

using Handler = void (*)(int);

Handler SigtermHandler() {
    struct sigaction current {};
    ::sigaction(SIGTERM, nullptr, &current);
    return current.sa_handler;
}

// Holds the run in its first pause until it is cancelled. Still on the run's thread, while the
// window waits for it to end, it looks at how SIGTERM is handled and, when it is caught, sends
// one: a log-out repeating its request then.
class FinalWaitClock : public Clock {
public:
    void SleepMs(int32_t, const std::stop_token& stop) override {
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, stop, [] { return false; });
        cancelled = true;
        handlerInFinalWait = SigtermHandler();
        if (handlerInFinalWait != SIG_DFL && handlerInFinalWait != SIG_IGN) {
            ::raise(SIGTERM);
            survivedRequest = true;
        }
    }
    int64_t NowMs() override { return 0; }

    bool WaitHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kRunStepTimeout, [&] { return held_; });
    }

    std::atomic<bool> cancelled{false};
    std::atomic<Handler> handlerInFinalWait{SIG_DFL};
    std::atomic<bool> survivedRequest{false};

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool held_ = false;
};

class WindowProgramTest : public WindowTest {};

TEST_F(WindowProgramTest, ALogOutIsCaughtUntilTheWindowHasWaitedForItsRun) {
    const Handler before = SigtermHandler();
    SetInternValue(9071);
    desktop.ports = {"port"};
    FinalWaitClock clock;
    ScriptedPortIo port;
    {
        WindowProgram program(MainWindowSetup{
            {"klx56-update"}, "port", desktop.Platform(), LinkEnvironment{&port, &clock, nullptr}});
        ASSERT_FALSE(program.TerminationError()) << program.TerminationError().message();
        EXPECT_NE(SigtermHandler(), before);
        program.Window().UpdateButton()->click();
        ASSERT_TRUE(clock.WaitHeld());
        // Gone with its run still held: the window's destructor cancels the run and joins it.
    }
    ASSERT_TRUE(clock.cancelled) << "the run was never cancelled";
    EXPECT_NE(clock.handlerInFinalWait.load(), SIG_DFL)
        << "a second log-out during the final wait would end the program";
    EXPECT_TRUE(clock.survivedRequest);
    // Afterwards the request is handled as before the program took it.
    EXPECT_EQ(SigtermHandler(), before);
}

} // namespace
} // namespace klx::test
