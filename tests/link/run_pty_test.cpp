// Whole runs over a real pseudo-terminal with the system's port and clock, a peer thread playing
// the logger on the master side.

#include "link/Failure.h"
#include "link/PortFactory.h"
#include "link/Run.h"
#include "link/RunThread.h"
#include "protocol/Crc8.h"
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

const std::array<uint8_t, 7> kIdentity = {0x01, 0x00, 0x66, 0x06, 0x01, 0x02, 0x00};
const std::string kRequest = ":0100000520DA";
const std::string kReply6 = ":06000000000100020003F4";

class RunPty : public ::testing::Test {
protected:
    // TearDown joins the peer so that a test failing before its own join does not destroy a
    // joinable std::thread, which would call std::terminate.
    void TearDown() override {
        if (peer.joinable())
            peer.join();
    }

    PtyPair pty;
    std::thread peer;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    // The system's port and clock.
    LinkEnvironment systemLink;
};

TEST_F(RunPty, FramesAndLinesOverThePort) {
    std::vector<std::vector<uint8_t>> heard;
    // The peer reads three 8-byte frames: the two all-zero wake frames and the command. It answers
    // with the framed identity, then reads the request line and answers with kReply6.
    peer = std::thread([&] {
        for (int i = 0; i < 3; ++i)
            heard.push_back(pty.ReadMaster(8, 2000));
        pty.WriteMaster(FrameWithCrc(kIdentity));
        heard.push_back(pty.ReadMaster(kRequest.size(), 2000));
        pty.WriteMaster(kReply6);
    });
    std::string reply;
    std::vector<uint8_t> frame;
    ExecuteRun(pty.SlavePath(), sink, systemLink, {}, [&](Link& link, Progress&) {
        const Frame identity = link.Command(1);
        frame.assign(identity.begin(), identity.end());
        reply = link.ExchangeLine(kRequest, 6, true).value_or("");
    });
    // Joined before the checks, because heard is filled on the peer thread; TearDown then finds
    // nothing to join.
    peer.join();

    EXPECT_EQ(sink->Posted(), (std::vector<Notification>{{NotifyCode::Success, 0}}));
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[0], std::vector<uint8_t>(8, 0));
    EXPECT_EQ(heard[1], std::vector<uint8_t>(8, 0));
    EXPECT_EQ(heard[2], (std::vector<uint8_t>{0x81, 0, 0, 0, 0, 0, 0, 0xAA}));
    EXPECT_EQ(std::string(heard[3].begin(), heard[3].end()), kRequest);
    EXPECT_EQ(frame, FrameWithCrc(kIdentity));
    EXPECT_EQ(reply, kReply6);
    // The port was given back.
    std::error_code why;
    EXPECT_NE(OpenSystemSerialPort(pty.SlavePath(), 9600, why), nullptr) << why.message();
}

TEST_F(RunPty, PortThatDoesNotExistPostsOnlyFailure10) {
    bool processed = false;
    // A name the system cannot open ends the run before the processing function runs, with one
    // failure notification and no success.
    ExecuteRun("ttyKLXdoesnotexist", sink, systemLink, {},
               [&](Link&, Progress&) { processed = true; });
    EXPECT_EQ(sink->Posted(),
              (std::vector<Notification>{{NotifyCode::Failure, ToInt(FailureCode::PortOpen)}}));
    EXPECT_FALSE(processed);
}

TEST_F(RunPty, PortInUseByAnotherRunCannotBeOpened) {
    std::error_code why;
    // The port is held open on another handle for the whole run, so the run's own open has to
    // fail; held is released only after the run has returned.
    auto held = OpenSystemSerialPort(pty.SlavePath(), 9600, why);
    ASSERT_NE(held, nullptr);
    ExecuteRun(pty.SlavePath(), sink, systemLink, {}, [](Link&, Progress&) {});
    held.reset();
    EXPECT_EQ(sink->Posted(),
              (std::vector<Notification>{{NotifyCode::Failure, ToInt(FailureCode::PortOpen)}}));
}

TEST_F(RunPty, FarEndClosingEndsTheRunAtOnce) {
    peer = std::thread([&] {
        pty.ReadMaster(16, 2000); // both wake frames
        pty.CloseMaster();
    });
    SteadyClock::time_point start;
    ExecuteRun(pty.SlavePath(), sink, systemLink, {}, [&](Link& link, Progress&) {
        // Joining inside the processing function ensures the master is closed before the clock
        // starts, so took measures only the failing command.
        peer.join();
        start = SteadyClock::now();
        link.Command(1);
    });
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
    EXPECT_EQ(sink->Posted(),
              (std::vector<Notification>{{NotifyCode::Failure, ToInt(FailureCode::PortIo)}}));
    // Five tries running into their time-outs would take well over a second.
    EXPECT_LT(took.count(), 150);
}

TEST_F(RunPty, StartedRunReportsThroughTheSink) {
    peer = std::thread([&] {
        // The 24 bytes are the two wake frames and the command frame, 8 each; the peer is left for
        // TearDown to join.
        pty.ReadMaster(24, 2000);
        pty.WriteMaster(FrameWithCrc(kIdentity));
    });
    RunThread run;
    // ExecuteRun gets the thread's stop token. The test waits for the final notification on the
    // sink and then for the thread to end, each within five seconds.
    run.Start([&](std::stop_token stop) {
        ExecuteRun(pty.SlavePath(), sink, systemLink, stop,
                   [](Link& link, Progress&) { link.Command(1); });
    });
    auto posted = sink->WaitForFinal(5s);
    ASSERT_TRUE(posted.has_value());
    EXPECT_EQ(*posted, (std::vector<Notification>{{NotifyCode::Success, 0}}));
    EXPECT_TRUE(run.WaitFor(5000ms));
}

} // namespace
} // namespace klx::test
