// Record lines against a scripted port: which replies are accepted, how strict and non-strict
// exchanges end, and what a partly written line does.

#include "bootloader/HexRecord.h"
#include "link/Failure.h"
#include "tests/link/TestWorker.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ScriptedPortIo.h"

#include <gtest/gtest.h>

namespace klx::test {
namespace {

const std::string kRequest = ":0100000520DA";
// Six data bytes (platform, print, info), valid checksum.
const std::string kReply6 = ":06000000000100020003F4";

class CommThreadLine : public ::testing::Test {
protected:
    void SetUp() override {
        CancelRequested = false;
        worker.FhPort = io.Open("ttyS0", 9600, nullptr);
    }
    void TearDown() override { CancelRequested = false; }

    ScriptedPortIo io;
    FakeClock clock;
    TestWorker worker{nullptr, 0, "ttyS0", LinkEnvironment{&io, &clock, nullptr}};
};

struct ReplyCase {
    const char* name;
    std::string reply;
    uint8_t n;
    bool accepted;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class CommThreadLineReply : public CommThreadLine,
                            public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(CommThreadLineReply, OnlyLengthAndChecksumDecide) {
    const auto& c = GetParam();
    io.QueueReply(c.reply);
    EXPECT_EQ(worker.TxRxLine(kRequest, c.n), c.accepted);
    const auto writes = io.Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(std::string(writes[0].begin(), writes[0].end()), kRequest);
    if (c.accepted) {
        EXPECT_EQ(worker.RxLine(), c.reply.substr(0, 2 * c.n + 11));
    }
}

std::string Corrupt(std::string s, size_t at, char c) {
    s[at] = c;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, CommThreadLineReply,
    ::testing::Values(ReplyCase{"Valid", kReply6, 6, true},
                      ReplyCase{"WithoutColon", Corrupt(kReply6, 0, 'X'), 6, true},
                      ReplyCase{"OneShort", kReply6.substr(0, kReply6.size() - 1), 6, false},
                      ReplyCase{"Empty", "", 6, false},
                      ReplyCase{"BadChecksum", Corrupt(kReply6, kReply6.size() - 1, '5'), 6, false},
                      ReplyCase{"DataChanged", Corrupt(kReply6, 10, '9'), 6, false},
                      ReplyCase{"LongerThanAsked", kReply6 + "00", 6, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommThreadLine, NoReplyAwaitedReadsNothingAndLeavesAnEmptyReply) {
    io.QueueReply(kReply6);
    ASSERT_TRUE(worker.TxRxLine(kRequest, 6));
    EXPECT_FALSE(worker.RxLine().empty());

    EXPECT_TRUE(worker.SendLine(kRequest, 0, true));
    EXPECT_EQ(io.CountOf(PortCall::ReadFile), 1);
    EXPECT_EQ(worker.RxLine(), "");
    EXPECT_EQ(worker.FRxCnt, 0);
}

TEST_F(CommThreadLine, LongestRecordAndItsEcho) {
    std::string line = ":40000000";
    uint8_t sum = 0x40;
    for (int i = 0; i < 64; ++i) {
        line += "A5";
        sum = static_cast<uint8_t>(sum + 0xA5);
    }
    line += std::string{HexDigitChar((0x100 - sum) >> 4), HexDigitChar(0x100 - sum)};
    ASSERT_EQ(line.size(), 139u);
    io.SetResponder([](const std::vector<uint8_t>& written, uint32_t) { return written; });
    EXPECT_TRUE(worker.SendLine(line, 64, true));
    EXPECT_EQ(worker.RxLine(), line);
}

TEST_F(CommThreadLine, MissesAreRetriedAndEndByMode) {
    io.QueueReply(kReply6.substr(1));
    io.QueueReply(kReply6);
    EXPECT_TRUE(worker.SendLine(kRequest, 6, true));
    EXPECT_EQ(clock.Sleeps(), (std::vector<int32_t>{100}));

    clock.ClearSleeps();
    EXPECT_FALSE(worker.SendLine(kRequest, 6, false));
    EXPECT_EQ(io.CountOf(PortCall::WriteFile), 2 + 5);
    EXPECT_EQ(clock.Sleeps(), (std::vector<int32_t>{100, 100, 100, 100}));

    clock.ClearSleeps();
    try {
        worker.SendLine(kRequest, 6, true);
        FAIL() << "no failure";
    } catch (const EKlx& e) {
        EXPECT_EQ(e.iException, FAIL_COMMUNICATION);
    }
    EXPECT_EQ(io.CountOf(PortCall::WriteFile), 2 + 5 + 5);
    EXPECT_EQ(clock.Sleeps(), (std::vector<int32_t>{100, 100, 100, 100}));
}

TEST_F(CommThreadLine, PartlyWrittenLineEndsTheRunAtTheFirstTry) {
    io.ShortWrite(1, 5);
    try {
        worker.SendLine(kRequest, 6, false);
        FAIL() << "no failure";
    } catch (const EKlx& e) {
        EXPECT_EQ(e.iException, FAIL_PORT_IO);
        EXPECT_STREQ(e.what(), "WriteFile <> txCnt");
    }
    EXPECT_EQ(io.CountOf(PortCall::WriteFile), 1);
    EXPECT_EQ(io.CountOf(PortCall::ReadFile), 0);
    EXPECT_TRUE(clock.Sleeps().empty());
}

struct LineCallFailure {
    PortCall call;
    const char* message;
};

void PrintTo(const LineCallFailure& c, std::ostream* os) {
    *os << c.message;
}

class CommThreadLineCallFails : public CommThreadLine,
                                public ::testing::WithParamInterface<LineCallFailure> {};

TEST_P(CommThreadLineCallFails, EndsTheExchangeAtOnceWithTheCallsName) {
    io.FailCall(GetParam().call);
    io.QueueReply(kReply6);
    try {
        worker.SendLine(kRequest, 6, false);
        FAIL() << "no failure";
    } catch (const EKlx& e) {
        EXPECT_EQ(e.iException, FAIL_PORT_IO);
        EXPECT_STREQ(e.what(), GetParam().message);
    }
    EXPECT_TRUE(clock.Sleeps().empty());
}

INSTANTIATE_TEST_SUITE_P(Calls, CommThreadLineCallFails,
                         ::testing::Values(LineCallFailure{PortCall::ClearCommError,
                                                           "ClearCommError"},
                                           LineCallFailure{PortCall::PurgeComm, "PurgeComm"},
                                           LineCallFailure{PortCall::WriteFile, "WriteFile"},
                                           LineCallFailure{PortCall::ReadFile, "ReadFile"}),
                         [](const auto& info) { return std::string(info.param.message); });

TEST_F(CommThreadLine, CancelBeforeATryWritesNothing) {
    CancelRequested = true;
    try {
        worker.SendLine(kRequest, 6, false);
        FAIL() << "no failure";
    } catch (const EKlx& e) {
        EXPECT_EQ(e.iException, FAIL_CANCELLED);
    }
    EXPECT_EQ(io.CountOf(PortCall::WriteFile), 0);
}

// Counting the line in 8 bits would send a 300-character line as its first 44 characters.
TEST_F(CommThreadLine, LineLongerThan255IsSentWhole) {
    const std::string line(300, 'A');
    EXPECT_TRUE(worker.SendLine(line, 0, true));
    ASSERT_EQ(io.Writes().size(), 1u);
    EXPECT_EQ(io.Writes()[0].size(), 300u);
}

} // namespace
} // namespace klx::test
