// Record lines against a scripted port: which replies are accepted, how strict and non-strict
// exchanges end, and what a partly written line does.

#include "link/Failure.h"
#include "link/Link.h"
#include "protocol/HexRecord.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ScriptedPortIo.h"

#include <gtest/gtest.h>

#include <stop_token>

namespace klx::test {
namespace {

// The same request the codec test encodes; its checksum 0xDA makes it a valid line.
const std::string kRequest = ":0100000520DA";
// Six data bytes (platform, print, info), valid checksum.
const std::string kReply6 = ":06000000000100020003F4";

// Each test gets a Link over a scripted port and a fake clock whose sleeps are recorded instead of
// waited. The Link is opened in SetUp, so TryLine and ExchangeLine can be called at once.
class LinkLine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(link.Open("ttyS0")); }

    ScriptedPortIo io;
    FakeClock clock;
    std::stop_source cancel;
    // Declared after io, clock and cancel, so those members are constructed before the Link that
    // takes them.
    Link link{io, clock, nullptr, cancel.get_token()};
};

// n is the count of data bytes awaited. An accepted reply is 2n+11 characters, which is 23 for n =
// 6, the length of kReply6.
struct ReplyCase {
    const char* name;
    std::string reply;
    uint8_t n;
    bool accepted;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkLineReply : public LinkLine, public ::testing::WithParamInterface<ReplyCase> {};

// A reply is kept when it has at least 2n+11 characters and its checksum holds. A missing colon is
// accepted, but a reply one character short or with one changed digit is not. A longer reply is
// cut to its first 23 characters.
TEST_P(LinkLineReply, OnlyLengthAndChecksumDecide) {
    const auto& c = GetParam();
    io.QueueReply(c.reply);
    const auto reply = link.TryLine(kRequest, c.n);
    EXPECT_EQ(reply.has_value(), c.accepted);
    const auto writes = io.Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(std::string(writes[0].begin(), writes[0].end()), kRequest);
    if (c.accepted && reply) {
        EXPECT_EQ(*reply, c.reply.substr(0, 2 * c.n + 11));
    }
}

// Takes the string by value so the shared constant is left unchanged.
std::string Corrupt(std::string s, size_t at, char c) {
    s[at] = c;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, LinkLineReply,
    ::testing::Values(ReplyCase{"Valid", kReply6, 6, true},
                      ReplyCase{"WithoutColon", Corrupt(kReply6, 0, 'X'), 6, true},
                      ReplyCase{"OneShort", kReply6.substr(0, kReply6.size() - 1), 6, false},
                      ReplyCase{"Empty", "", 6, false},
                      ReplyCase{"BadChecksum", Corrupt(kReply6, kReply6.size() - 1, '5'), 6, false},
                      ReplyCase{"DataChanged", Corrupt(kReply6, 10, '9'), 6, false},
                      ReplyCase{"LongerThanAsked", kReply6 + "00", 6, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkLine, NoReplyAwaitedReadsNothingAndLeavesAnEmptyReply) {
    io.QueueReply(kReply6);
    const auto reply = link.TryLine(kRequest, 6);
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->empty());

    // With no data bytes awaited, the exchange does not read: the read count stays at the one made
    // by TryLine.
    const auto none = link.ExchangeLine(kRequest, 0, true);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(io.CountOf(PortCall::Read), 1);
    EXPECT_EQ(*none, "");
}

TEST_F(LinkLine, LongestRecordAndItsEcho) {
    std::string line = ":40000000";
    uint8_t sum = 0x40;
    for (int i = 0; i < 64; ++i) {
        line += "A5";
        sum = static_cast<uint8_t>(sum + 0xA5);
    }
    // 0x40 plus 64 times 0xA5 is 0x2980, so sum ends at 0x80 and the checksum digits are 80.
    // HexDigitChar keeps only the low four bits of its argument.
    line += std::string{HexDigitChar((0x100 - sum) >> 4), HexDigitChar(0x100 - sum)};
    ASSERT_EQ(line.size(), 139u);
    // The port echoes each write, so the 139-character line comes back as its own reply.
    io.SetResponder([](const std::vector<uint8_t>& written, uint32_t) { return written; });
    EXPECT_EQ(link.ExchangeLine(line, 64, true), line);
}

TEST_F(LinkLine, MissesAreRetriedAndEndByMode) {
    // Without its colon, the first reply is one character short and counts as a miss. The second
    // try, after one 100 ms sleep, takes the full reply.
    io.QueueReply(kReply6.substr(1));
    io.QueueReply(kReply6);
    EXPECT_EQ(link.ExchangeLine(kRequest, 6, true), kReply6);
    EXPECT_EQ(clock.Sleeps(), (std::vector<int32_t>{100}));

    clock.ClearSleeps();
    // Nothing more is queued, so there are five tries with a 100 ms sleep between each pair: four
    // sleeps in all. The non-strict exchange then returns no reply.
    EXPECT_EQ(link.ExchangeLine(kRequest, 6, false), std::nullopt);
    EXPECT_EQ(io.CountOf(PortCall::Write), 2 + 5);
    EXPECT_EQ(clock.Sleeps(), (std::vector<int32_t>{100, 100, 100, 100}));

    clock.ClearSleeps();
    try {
        // In strict mode, the same five misses end in a Communication failure instead of an empty
        // result.
        link.ExchangeLine(kRequest, 6, true);
        FAIL() << "no failure";
    } catch (const RunFailure& e) {
        EXPECT_EQ(e.code, FailureCode::Communication);
    }
    EXPECT_EQ(io.CountOf(PortCall::Write), 2 + 5 + 5);
    EXPECT_EQ(clock.Sleeps(), (std::vector<int32_t>{100, 100, 100, 100}));
}

TEST_F(LinkLine, PartlyWrittenLineEndsTheRunAtTheFirstTry) {
    // A write that sends fewer bytes than the line is not retried, even in non-strict mode, and no
    // read or sleep follows it.
    io.ShortWrite(1, 5);
    try {
        link.ExchangeLine(kRequest, 6, false);
        FAIL() << "no failure";
    } catch (const RunFailure& e) {
        EXPECT_EQ(e.code, FailureCode::PortIo);
        EXPECT_STREQ(e.what(), "WriteFile <> txCnt");
    }
    EXPECT_EQ(io.CountOf(PortCall::Write), 1);
    EXPECT_EQ(io.CountOf(PortCall::Read), 0);
    EXPECT_TRUE(clock.Sleeps().empty());
}

struct LineCallFailure {
    PortCall call;
    const char* message;
};

void PrintTo(const LineCallFailure& c, std::ostream* os) {
    *os << c.message;
}

class LinkLineCallFails : public LinkLine, public ::testing::WithParamInterface<LineCallFailure> {};

TEST_P(LinkLineCallFails, EndsTheExchangeAtOnceWithTheCallsName) {
    // Any failing port call ends the exchange with PortIo and the call's name, without the retry
    // sleeps a missed reply would get.
    io.FailCall(GetParam().call);
    io.QueueReply(kReply6);
    try {
        link.ExchangeLine(kRequest, 6, false);
        FAIL() << "no failure";
    } catch (const RunFailure& e) {
        EXPECT_EQ(e.code, FailureCode::PortIo);
        EXPECT_STREQ(e.what(), GetParam().message);
    }
    EXPECT_TRUE(clock.Sleeps().empty());
}

INSTANTIATE_TEST_SUITE_P(Calls, LinkLineCallFails,
                         ::testing::Values(LineCallFailure{PortCall::ClearErrors, "ClearCommError"},
                                           LineCallFailure{PortCall::Purge, "PurgeComm"},
                                           LineCallFailure{PortCall::Write, "WriteFile"},
                                           LineCallFailure{PortCall::Read, "ReadFile"}),
                         [](const auto& info) { return std::string(info.param.message); });

TEST_F(LinkLine, CancelBeforeATryWritesNothing) {
    // The cancel is seen before the first write.
    cancel.request_stop();
    try {
        link.ExchangeLine(kRequest, 6, false);
        FAIL() << "no failure";
    } catch (const RunFailure& e) {
        EXPECT_EQ(e.code, FailureCode::Cancelled);
    }
    EXPECT_EQ(io.CountOf(PortCall::Write), 0);
}

// Counting the line in 8 bits would send a 300-character line as its first 44 characters.
TEST_F(LinkLine, LineLongerThan255IsSentWhole) {
    const std::string line(300, 'A');
    EXPECT_EQ(link.ExchangeLine(line, 0, true), "");
    // The whole line goes out in a single write.
    ASSERT_EQ(io.Writes().size(), 1u);
    EXPECT_EQ(io.Writes()[0].size(), 300u);
}

} // namespace
} // namespace klx::test
