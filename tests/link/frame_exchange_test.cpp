// Command frames against a scripted port: what goes on the wire, which replies count, how the
// tries and pauses run and how each failing port call ends the exchange.

#include "link/Failure.h"
#include "tests/link/TestWorker.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ScriptedPortIo.h"

#include <gtest/gtest.h>

namespace klx::test {
namespace {

const std::array<uint8_t, 7> kIdentity = {0x01, 0x00, 0x66, 0x06, 0x01, 0x02, 0x00};

class CommThreadFrame : public ::testing::Test {
protected:
    void SetUp() override {
        CancelRequested = false;
        worker.FhPort = io.Open("ttyS0", 9600, nullptr);
    }
    void TearDown() override { CancelRequested = false; }

    std::vector<uint8_t> Sent(size_t i) const { return io.Writes().at(i); }

    ScriptedPortIo io;
    FakeClock clock;
    TestWorker worker{nullptr, 0, "ttyS0", LinkEnvironment{&io, &clock, nullptr}};
};

TEST_F(CommThreadFrame, FramesOnTheWire) {
    worker.SendCommand(false, 1);
    worker.SendCommand(false, 10, 1);
    worker.SendCommand(false, 255, 1, 2, 3, 4, 5, 6);
    ASSERT_EQ(io.Writes().size(), 3u);
    EXPECT_EQ(Sent(0), (std::vector<uint8_t>{0x81, 0, 0, 0, 0, 0, 0, 0xAA}));
    EXPECT_EQ(Sent(1), (std::vector<uint8_t>{0x8A, 0x01, 0, 0, 0, 0, 0, 0x2B}));
    EXPECT_EQ(Sent(2), std::vector<uint8_t>(8, 0));
    worker.SendCommand(false, 5, 3, 0xA5, 0x5A, 4, 5, 6);
    const uint8_t body[7] = {0x85, 3, 0xA5, 0x5A, 4, 5, 6};
    std::vector<uint8_t> expected(body, body + 7);
    expected.push_back(Crc8(body, 7));
    EXPECT_EQ(Sent(3), expected);
}

TEST_F(CommThreadFrame, EachTryClearsAndPurgesBeforeWriting) {
    io.QueueFrame(kIdentity);
    worker.SendCommand(true, 1);
    EXPECT_EQ(io.Calls(),
              (std::vector<PortCall>{PortCall::Open, PortCall::ClearCommError, PortCall::PurgeComm,
                                     PortCall::WriteFile, PortCall::ReadFile}));
}

TEST_F(CommThreadFrame, NoReplyAwaitedReadsNothing) {
    io.QueueFrame(kIdentity);
    EXPECT_TRUE(worker.SendCommand(false, 5, 3));
    EXPECT_EQ(io.CountOf(PortCall::ReadFile), 0);
    EXPECT_TRUE(clock.Sleeps().empty());
}

TEST_F(CommThreadFrame, ValidReplyIsKeptInTheReceiveBuffer) {
    io.QueueFrame(kIdentity);
    EXPECT_TRUE(worker.SendCommand(true, 1));
    auto expected = FrameWithCrc(kIdentity);
    EXPECT_EQ(std::vector<uint8_t>(worker.FRxBuffer, worker.FRxBuffer + 8), expected);
}

// A miss costs another try of the same frame after 100 ms; five misses are failure 30.
struct MissCase {
    const char* name;
    std::function<void(ScriptedPortIo&)> miss;
};

void PrintTo(const MissCase& c, std::ostream* os) {
    *os << c.name;
}

class CommThreadFrameMiss : public CommThreadFrame,
                            public ::testing::WithParamInterface<MissCase> {};

TEST_P(CommThreadFrameMiss, RetriedThenAcceptedOrFailsAfterFive) {
    const auto& miss = GetParam().miss;
    miss(io);
    miss(io);
    io.QueueFrame(kIdentity);
    EXPECT_TRUE(worker.SendCommand(true, 1));
    EXPECT_EQ(clock.Sleeps(), (std::vector<int32_t>{100, 100}));
    EXPECT_EQ(io.Writes().size(), 3u);

    clock.ClearSleeps();
    for (int i = 0; i < 6; ++i)
        miss(io);
    try {
        worker.SendCommand(true, 1);
        FAIL() << "no failure";
    } catch (const EKlx& e) {
        EXPECT_EQ(e.iException, FAIL_COMMUNICATION);
    }
    EXPECT_EQ(io.Writes().size(), 3u + 5u);
    for (size_t i = 3; i < io.Writes().size(); ++i)
        EXPECT_EQ(Sent(i), Sent(0));
    EXPECT_EQ(clock.Sleeps(), (std::vector<int32_t>{100, 100, 100, 100}));
}

INSTANTIATE_TEST_SUITE_P(
    Misses, CommThreadFrameMiss,
    ::testing::Values(MissCase{"NoReply", [](ScriptedPortIo& io) { io.QueueSilence(); }},
                      MissCase{"SevenBytes",
                               [](ScriptedPortIo& io) {
                                   auto f = FrameWithCrc(kIdentity);
                                   f.pop_back();
                                   io.QueueReply(f);
                               }},
                      MissCase{"WrongCrc",
                               [](ScriptedPortIo& io) { io.QueueCorruptFrame(kIdentity); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommThreadFrame, ShortWriteIsRetriedNotFailed) {
    io.ShortWrite(1, 7);
    io.ShortWrite(2, 0);
    io.QueueFrame(kIdentity);
    EXPECT_TRUE(worker.SendCommand(true, 1));
    EXPECT_EQ(io.CountOf(PortCall::WriteFile), 3);
    EXPECT_EQ(io.CountOf(PortCall::ReadFile), 1);
    EXPECT_EQ(clock.Sleeps(), (std::vector<int32_t>{100, 100}));
}

TEST_F(CommThreadFrame, WakeFrameThatNeverGoesOutCompletelyIsACommunicationFailure) {
    for (int i = 1; i <= 5; ++i)
        io.ShortWrite(i, 4);
    try {
        worker.SendCommand(false, 255);
        FAIL() << "no failure";
    } catch (const EKlx& e) {
        EXPECT_EQ(e.iException, FAIL_COMMUNICATION);
    }
    EXPECT_EQ(io.CountOf(PortCall::WriteFile), 5);
}

struct CallFailure {
    PortCall call;
    const char* message;
};

void PrintTo(const CallFailure& c, std::ostream* os) {
    *os << c.message;
}

class CommThreadFrameCallFails : public CommThreadFrame,
                                 public ::testing::WithParamInterface<CallFailure> {};

TEST_P(CommThreadFrameCallFails, EndsTheExchangeAtOnceWithTheCallsName) {
    io.FailCall(GetParam().call);
    io.QueueFrame(kIdentity);
    try {
        worker.SendCommand(true, 1);
        FAIL() << "no failure";
    } catch (const EKlx& e) {
        EXPECT_EQ(e.iException, FAIL_PORT_IO);
        EXPECT_STREQ(e.what(), GetParam().message);
    }
    EXPECT_LE(io.CountOf(PortCall::WriteFile), 1);
    EXPECT_TRUE(clock.Sleeps().empty()) << "a failing port call is never retried";
}

INSTANTIATE_TEST_SUITE_P(Calls, CommThreadFrameCallFails,
                         ::testing::Values(CallFailure{PortCall::ClearCommError, "ClearCommError"},
                                           CallFailure{PortCall::PurgeComm, "PurgeComm"},
                                           CallFailure{PortCall::WriteFile, "WriteFile"},
                                           CallFailure{PortCall::ReadFile, "ReadFile"}),
                         [](const auto& info) { return std::string(info.param.message); });

TEST_F(CommThreadFrame, CancelBeforeTheFirstTryWritesNothing) {
    CancelRequested = true;
    try {
        worker.SendCommand(true, 1);
        FAIL() << "no failure";
    } catch (const EKlx& e) {
        EXPECT_EQ(e.iException, FAIL_CANCELLED);
    }
    EXPECT_EQ(io.CountOf(PortCall::WriteFile), 0);
}

TEST_F(CommThreadFrame, CancelDuringAPauseStopsBeforeTheNextTry) {
    clock.OnSleep([](int32_t) { CancelRequested = true; });
    try {
        worker.SendCommand(true, 1);
        FAIL() << "no failure";
    } catch (const EKlx& e) {
        EXPECT_EQ(e.iException, FAIL_CANCELLED);
    }
    EXPECT_EQ(io.CountOf(PortCall::WriteFile), 1);
}

} // namespace
} // namespace klx::test
