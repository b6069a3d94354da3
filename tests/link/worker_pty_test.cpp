// Whole runs over a real pseudo-terminal with the system's port and clock, a peer thread playing
// the logger on the master side.

#include "link/Crc8.h"
#include "link/Failure.h"
#include "tests/link/TestWorker.h"
#include "tests/support/PtyPair.h"
#include "tests/support/RecordingSink.h"
#include "tests/support/ScriptedPortIo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace klx::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The reply payload the peer sends back, framed by FrameWithCrc.
const std::array<uint8_t, 7> kIdentity = {0x01, 0x00, 0x66, 0x06, 0x01, 0x02, 0x00};
const std::string kRequest = ":0100000520DA";
const std::string kReply6 = ":06000000000100020003F4";

class WorkerPty : public ::testing::Test {
protected:
    // CancelRequested is global, so it is cleared here to keep one test's cancel from reaching the
    // next.
    void SetUp() override { CancelRequested = false; }
    // Destroying a joinable std::thread calls std::terminate, so a peer the test did not join is
    // joined here.
    void TearDown() override {
        if (peer.joinable())
            peer.join();
    }

    PtyPair pty;
    std::thread peer;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

TEST_F(WorkerPty, FramesAndLinesOverThePort) {
    std::vector<std::vector<uint8_t>> heard;
    // The peer reads three 8-byte frames from the master side, answers with the framed identity,
    // then reads the request line and answers it.
    peer = std::thread([&] {
        for (int i = 0; i < 3; ++i)
            heard.push_back(pty.ReadMaster(8, 2000));
        pty.WriteMaster(FrameWithCrc(kIdentity));
        heard.push_back(pty.ReadMaster(kRequest.size(), 2000));
        pty.WriteMaster(kReply6);
    });
    TestWorker worker(sink, 4, pty.SlavePath());
    std::string reply;
    std::vector<uint8_t> frame;
    worker.body = [&](TestWorker& w) {
        w.SendCommand(true, 1);
        // Copies the eight bytes the command's reply left in the receive buffer.
        frame.assign(w.FRxBuffer, w.FRxBuffer + 8);
        w.SendLine(kRequest, 6, true);
        reply = w.RxLine();
    };
    worker.Execute();
    // The join comes before the checks because heard is filled on the peer thread.
    peer.join();

    EXPECT_EQ(sink->Posted(), (std::vector<Notification>{{NOTIFY_SUCCESS, 4}}));
    ASSERT_EQ(heard.size(), 4u);
    // The first two frames are all zero, ahead of the command frame.
    EXPECT_EQ(heard[0], std::vector<uint8_t>(8, 0));
    EXPECT_EQ(heard[1], std::vector<uint8_t>(8, 0));
    EXPECT_EQ(heard[2], (std::vector<uint8_t>{0x81, 0, 0, 0, 0, 0, 0, 0xAA}));
    EXPECT_EQ(std::string(heard[3].begin(), heard[3].end()), kRequest);
    EXPECT_EQ(frame, FrameWithCrc(kIdentity));
    EXPECT_EQ(reply, kReply6);
    // The port was given back.
    PortHandle again = OpenComPort(pty.SlavePath(), 9600);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseComPort(again);
}

TEST_F(WorkerPty, PortThatDoesNotExistPostsOnlyFailure10) {
    TestWorker worker(sink, 0, "ttyKLXdoesnotexist");
    bool processed = false;
    worker.body = [&](TestWorker&) { processed = true; };
    worker.Execute();
    // Only the failure is posted, and the body never runs when the open fails.
    EXPECT_EQ(sink->Posted(), (std::vector<Notification>{{NOTIFY_FAILURE, FAIL_PORT_OPEN}}));
    EXPECT_FALSE(processed);
}

TEST_F(WorkerPty, PortInUseByAnotherRunCannotBeOpened) {
    // While this handle holds the slave, the worker's own open of the same path must fail.
    PortHandle held = OpenComPort(pty.SlavePath(), 9600);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    TestWorker worker(sink, 0, pty.SlavePath());
    worker.Execute();
    CloseComPort(held);
    EXPECT_EQ(sink->Posted(), (std::vector<Notification>{{NOTIFY_FAILURE, FAIL_PORT_OPEN}}));
}

TEST_F(WorkerPty, FarEndClosingEndsTheRunAtOnce) {
    peer = std::thread([&] {
        pty.ReadMaster(16, 2000); // both wake frames
        pty.CloseMaster();
    });
    TestWorker worker(sink, 0, pty.SlavePath());
    SteadyClock::time_point start;
    worker.body = [&](TestWorker& w) {
        // The body waits until the master is closed, so the command is sent to a far end already
        // gone and the timer covers only the failing call.
        peer.join();
        start = SteadyClock::now();
        w.SendCommand(true, 1);
    };
    worker.Execute();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
    // A failed exchange on a closed far end posts FAIL_PORT_IO, not a time-out result.
    EXPECT_EQ(sink->Posted(), (std::vector<Notification>{{NOTIFY_FAILURE, FAIL_PORT_IO}}));
    // Five tries running into their time-outs would take well over a second.
    EXPECT_LT(took.count(), 150);
}

TEST_F(WorkerPty, StartedRunReportsThroughTheSink) {
    peer = std::thread([&] {
        // 24 bytes: the two wake frames and the command frame.
        pty.ReadMaster(24, 2000);
        pty.WriteMaster(FrameWithCrc(kIdentity));
    });
    auto worker = std::make_unique<TestWorker>(sink, 9, pty.SlavePath());
    worker->body = [](TestWorker& w) { w.SendCommand(true, 1); };
    // Start takes ownership and runs the worker on its own thread. The result arrives only through
    // the sink, so the test waits up to five seconds for the final notification.
    TCommThread::Start(std::move(worker));
    auto posted = sink->WaitForFinal(5s);
    ASSERT_TRUE(posted.has_value());
    EXPECT_EQ(*posted, (std::vector<Notification>{{NOTIFY_SUCCESS, 9}}));
    // The worker thread must also have finished within five seconds.
    EXPECT_TRUE(TCommThread::WaitForWorkers(5000));
}

} // namespace
} // namespace klx::test
