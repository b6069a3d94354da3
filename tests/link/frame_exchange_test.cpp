// Command frames against a scripted port: what goes on the wire, which replies count, how the
// tries and pauses run and how each failing port call ends the exchange.

#include "link/Failure.h"
#include "link/Link.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ScriptedPortIo.h"

#include <gtest/gtest.h>

#include <stop_token>

namespace klx::test {
namespace {

// This is the seven-byte body of a reply; the SevenBytes miss drops one byte from FrameWithCrc of
// it, so the full frame is eight bytes.
const std::array<uint8_t, 7> kIdentity = {0x01, 0x00, 0x66, 0x06, 0x01, 0x02, 0x00};

class LinkFrame : public ::testing::Test {
protected:
    // Every test starts with the port open, so Open is the first call io records.
    void SetUp() override { ASSERT_TRUE(link.Open("ttyS0")); }

    std::vector<uint8_t> Sent(size_t i) const { return io.Writes().at(i); }

    ScriptedPortIo io;
    FakeClock clock;
    std::stop_source cancel;
    // Declared after io, clock and cancel, because members are built in declaration order and link
    // needs all three.
    Link link{io, clock, nullptr, cancel.get_token()};
};

// A command frame is 0x80 | command, six argument bytes padded with zeros, and a CRC byte, e.g. 10
// gives 0x8A. The wake frame is eight zero bytes with no flag and no CRC.
TEST_F(LinkFrame, FramesOnTheWire) {
    link.Send(1);
    link.Send(10, 1);
    link.Send(kWakeCommand, 1, 2, 3, 4, 5, 6);
    ASSERT_EQ(io.Writes().size(), 3u);
    EXPECT_EQ(Sent(0), (std::vector<uint8_t>{0x81, 0, 0, 0, 0, 0, 0, 0xAA}));
    EXPECT_EQ(Sent(1), (std::vector<uint8_t>{0x8A, 0x01, 0, 0, 0, 0, 0, 0x2B}));
    EXPECT_EQ(Sent(2), std::vector<uint8_t>(8, 0));
    link.Send(5, 3, 0xA5, 0x5A, 4, 5, 6);
    const uint8_t body[7] = {0x85, 3, 0xA5, 0x5A, 4, 5, 6};
    std::vector<uint8_t> expected(body, body + 7);
    // The expected CRC comes from Crc8 over the first seven bytes rather than from a literal.
    expected.push_back(Crc8(body, 7));
    EXPECT_EQ(Sent(3), expected);
}

// With a valid reply on the first try, the whole exchange is one try in this call order.
TEST_F(LinkFrame, EachTryClearsAndPurgesBeforeWriting) {
    io.QueueFrame(kIdentity);
    link.Command(1);
    EXPECT_EQ(io.Calls(),
              (std::vector<PortCall>{PortCall::Open, PortCall::ClearErrors, PortCall::Purge,
                                     PortCall::Write, PortCall::Read}));
}

// Send awaits no reply, so the queued frame stays unread and no pause is taken.
TEST_F(LinkFrame, NoReplyAwaitedReadsNothing) {
    io.QueueFrame(kIdentity);
    EXPECT_NO_THROW(link.Send(5, 3));
    EXPECT_EQ(io.CountOf(PortCall::Read), 0);
    EXPECT_TRUE(clock.Sleeps().empty());
}

TEST_F(LinkFrame, ValidReplyIsReturned) {
    io.QueueFrame(kIdentity);
    const Frame reply = link.Command(1);
    EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.end()), FrameWithCrc(kIdentity));
}

// A miss costs another try of the same frame after 100 ms; five misses are failure 30.
struct MissCase {
    const char* name;
    // Queues on the port what a single try should see instead of a valid reply.
    std::function<void(ScriptedPortIo&)> miss;
};

void PrintTo(const MissCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkFrameMiss : public LinkFrame, public ::testing::WithParamInterface<MissCase> {};

TEST_P(LinkFrameMiss, RetriedThenAcceptedOrFailsAfterFive) {
    const auto& miss = GetParam().miss;
    // Two misses, then a valid frame: three writes and two 100 ms pauses, with no pause after the
    // success.
    miss(io);
    miss(io);
    io.QueueFrame(kIdentity);
    const Frame reply = link.Command(1);
    EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.end()), FrameWithCrc(kIdentity));
    EXPECT_EQ(clock.Sleeps(), (std::vector<int32_t>{100, 100}));
    EXPECT_EQ(io.Writes().size(), 3u);

    clock.ClearSleeps();
    // More misses are queued than tries are made, so every try of this second command misses.
    for (int i = 0; i < 6; ++i)
        miss(io);
    try {
        link.Command(1);
        FAIL() << "no failure";
    } catch (const RunFailure& e) {
        EXPECT_EQ(e.code, FailureCode::Communication);
    }
    // Five tries of the same frame, with pauses only between them: four pauses, none after the
    // last try.
    EXPECT_EQ(io.Writes().size(), 3u + 5u);
    for (size_t i = 3; i < io.Writes().size(); ++i)
        EXPECT_EQ(Sent(i), Sent(0));
    EXPECT_EQ(clock.Sleeps(), (std::vector<int32_t>{100, 100, 100, 100}));
}

INSTANTIATE_TEST_SUITE_P(
    Misses, LinkFrameMiss,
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

// The first two writes are left incomplete; each counts as a miss with a 100 ms pause, and the
// third write's reply is read.
TEST_F(LinkFrame, ShortWriteIsRetriedNotFailed) {
    io.ShortWrite(1, 7);
    io.ShortWrite(2, 0);
    io.QueueFrame(kIdentity);
    EXPECT_NO_THROW(link.Command(1));
    EXPECT_EQ(io.CountOf(PortCall::Write), 3);
    EXPECT_EQ(io.CountOf(PortCall::Read), 1);
    EXPECT_EQ(clock.Sleeps(), (std::vector<int32_t>{100, 100}));
}

// Every try writes only part of the wake frame, so five tries end in the same Communication
// failure a reply miss would give.
TEST_F(LinkFrame, WakeFrameThatNeverGoesOutCompletelyIsACommunicationFailure) {
    for (int i = 1; i <= 5; ++i)
        io.ShortWrite(i, 4);
    try {
        link.Send(kWakeCommand);
        FAIL() << "no failure";
    } catch (const RunFailure& e) {
        EXPECT_EQ(e.code, FailureCode::Communication);
    }
    EXPECT_EQ(io.CountOf(PortCall::Write), 5);
}

struct CallFailure {
    PortCall call;
    const char* message;
};

void PrintTo(const CallFailure& c, std::ostream* os) {
    *os << c.message;
}

class LinkFrameCallFails : public LinkFrame, public ::testing::WithParamInterface<CallFailure> {};

// A failing port call is not a miss: it throws PortIo with the call's name as the message, and no
// retry or pause follows.
TEST_P(LinkFrameCallFails, EndsTheExchangeAtOnceWithTheCallsName) {
    io.FailCall(GetParam().call);
    io.QueueFrame(kIdentity);
    try {
        link.Command(1);
        FAIL() << "no failure";
    } catch (const RunFailure& e) {
        EXPECT_EQ(e.code, FailureCode::PortIo);
        EXPECT_STREQ(e.what(), GetParam().message);
    }
    // ClearErrors and Purge failures come before any write; Write and Read failures allow at most
    // that one write.
    EXPECT_LE(io.CountOf(PortCall::Write), 1);
    EXPECT_TRUE(clock.Sleeps().empty()) << "a failing port call is never retried";
}

INSTANTIATE_TEST_SUITE_P(Calls, LinkFrameCallFails,
                         ::testing::Values(CallFailure{PortCall::ClearErrors, "ClearCommError"},
                                           CallFailure{PortCall::Purge, "PurgeComm"},
                                           CallFailure{PortCall::Write, "WriteFile"},
                                           CallFailure{PortCall::Read, "ReadFile"}),
                         [](const auto& info) { return std::string(info.param.message); });

TEST_F(LinkFrame, CancelBeforeTheFirstTryWritesNothing) {
    cancel.request_stop();
    try {
        link.Command(1);
        FAIL() << "no failure";
    } catch (const RunFailure& e) {
        EXPECT_EQ(e.code, FailureCode::Cancelled);
    }
    EXPECT_EQ(io.CountOf(PortCall::Write), 0);
}

TEST_F(LinkFrame, CancelDuringAPauseStopsBeforeTheNextTry) {
    // No reply is queued, so the first try misses; the pause after it requests stop, and the check
    // before the next try ends with Cancelled after one write.
    clock.OnSleep([this](int32_t) { cancel.request_stop(); });
    try {
        link.Command(1);
        FAIL() << "no failure";
    } catch (const RunFailure& e) {
        EXPECT_EQ(e.code, FailureCode::Cancelled);
    }
    EXPECT_EQ(io.CountOf(PortCall::Write), 1);
}

} // namespace
} // namespace klx::test
