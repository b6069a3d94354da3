// A frame sent without awaiting a reply (the bootloader entry) is followed 1 ms later by the
// purge of the next exchange. That purge must not take the frame back: the soak lost the entry
// frame under load, because an output flush of a pseudo-terminal discards what the far end has
// not read yet, and on a real line a write returns before its bytes have gone out.

#include "link/posix/PosixSerialPort.h"
#include "tests/support/PtyPair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace klx::test {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::vector<int> gFlushQueues;
int gPendingReports = 0; // outQueue reports bytes pending this many more times
int gPendingBytes = 0;

int RecordingTcflush(int fd, int queue) {
    gFlushQueues.push_back(queue);
    return ::tcflush(fd, queue);
}
int ScriptedOutQueue(int, int* count) {
    *count = gPendingReports > 0 ? gPendingBytes : 0;
    if (gPendingReports > 0)
        --gPendingReports;
    return 0;
}
int StuckOutQueue(int, int* count) {
    *count = 8;
    return 0;
}
int FailingOutQueue(int, int*) {
    errno = ENOTTY;
    return -1;
}

class PortPurge : public ::testing::Test {
protected:
    void SetUp() override {
        gFlushQueues.clear();
        gPendingReports = 0;
        calls = RealPosixCalls();
        calls.tcflush = RecordingTcflush;
    }
    PosixSerialPort& Open() {
        std::error_code why;
        io = PosixSerialPort::Open(pty.SlavePath(), 9600, why, calls);
        if (!io)
            throw std::runtime_error("the port did not open: " + why.message());
        return *io;
    }

    PtyPair pty;
    PosixCalls calls{};
    std::unique_ptr<PosixSerialPort> io;
};

const uint8_t kEntryFrame[8] = {0x85, 0x03, 0x5A, 0xC3, 0, 0, 0, 0x00};

TEST_F(PortPurge, FrameSentCompletelySurvivesThePurgeThatFollows) {
    PosixSerialPort& port = Open();
    // Many rounds, because whether the far end has read the frame before the purge is a race.
    for (int round = 0; round < 200; ++round) {
        uint32_t written = 0;
        ASSERT_FALSE(port.Write(kEntryFrame, 8, written));
        ASSERT_EQ(written, 8u);
        ASSERT_FALSE(port.Purge());
        ASSERT_EQ(pty.ReadMaster(8, 500), std::vector<uint8_t>(kEntryFrame, kEntryFrame + 8))
            << "round " << round;
    }
}

TEST_F(PortPurge, PurgeDropsOutputOnlyWhileSomeIsStillQueued) {
    struct Case {
        const char* what;
        int (*outQueue)(int, int*);
        int expectedQueue;
    };
    const Case cases[] = {
        {"all sent", ScriptedOutQueue, TCIFLUSH},
        {"bytes still queued when the write's time was up", StuckOutQueue, TCIOFLUSH},
        {"queue cannot be asked", FailingOutQueue, TCIOFLUSH},
    };
    for (const Case& c : cases) {
        calls.outQueue = c.outQueue;
        gPendingReports = 0;
        std::error_code why;
        std::unique_ptr<PosixSerialPort> port =
            PosixSerialPort::Open(pty.SlavePath(), 9600, why, calls);
        ASSERT_NE(port, nullptr) << why.message();
        uint32_t written = 0;
        ASSERT_FALSE(port->Write(kEntryFrame, 8, written));
        gFlushQueues.clear();
        EXPECT_FALSE(port->Purge()) << c.what;
        EXPECT_EQ(gFlushQueues, std::vector<int>{c.expectedQueue}) << c.what;
        port.reset();
        pty.DrainMaster();
    }
}

TEST_F(PortPurge, WriteWaitsUntilItsBytesHaveGoneOut) {
    calls.outQueue = ScriptedOutQueue;
    gPendingReports = 3;
    gPendingBytes = 8;
    PosixSerialPort& port = Open();
    uint32_t written = 0;
    ASSERT_FALSE(port.Write(kEntryFrame, 8, written));
    EXPECT_EQ(written, 8u);
    // Asked until the queue reported empty.
    EXPECT_EQ(gPendingReports, 0);
}

TEST_F(PortPurge, WriteWhoseBytesNeverGoOutEndsWithinItsBound) {
    calls.outQueue = StuckOutQueue;
    PosixSerialPort& port = Open();
    uint32_t written = 0;
    const auto start = SteadyClock::now();
    EXPECT_FALSE(port.Write(kEntryFrame, 8, written));
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
    EXPECT_EQ(written, 8u);
    EXPECT_LT(tookMs, 8 + kWriteSlackMs + 200);
}

} // namespace
} // namespace klx::test
