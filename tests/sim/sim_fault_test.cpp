// Every reply fault on every request: the first k tries are spoiled as documented, the next
// try is answered properly.
#include "SimTestKit.h"

#include <gtest/gtest.h>

#include <functional>

namespace klx::sim::test {
namespace {

struct RequestCase {
    ERequest request;
    bool startInBootloader;
    std::function<void(Harness&)> prepare; // brings the logger to where the request is valid
    std::function<Bytes()> request_bytes;
    TSimOutput::EKind kind;
    size_t replySize;
};

const std::vector<RequestCase>& Requests() {
    static const std::vector<RequestCase> cases = {
        {ERequest::Identity, false, [](Harness&) {}, [] { return IdentityFrame; },
         TSimOutput::Frame, 8},
        {ERequest::Platform, true, [](Harness&) {},
         [] {
             const std::string r = Request(0x20);
             return Bytes(r.begin(), r.end());
         },
         TSimOutput::Line, 23},
        {ERequest::ClassRead, true, [](Harness&) {},
         [] {
             const std::string r = Request(0x30, 0x1000);
             return Bytes(r.begin(), r.end());
         },
         TSimOutput::Line, 139},
        {ERequest::Start, true, [](Harness&) {},
         [] {
             const std::string r = Request(0x31);
             return Bytes(r.begin(), r.end());
         },
         TSimOutput::Line, 13},
        {ERequest::Record, true, [](Harness& h) { h.StartProgramming(); },
         [] {
             const std::string r = DataRecord(0x2800);
             return Bytes(r.begin(), r.end());
         },
         TSimOutput::Line, 139},
        {ERequest::FormatStart, false, [](Harness&) {}, [] { return FormatStartFrame; },
         TSimOutput::Frame, 8},
        {ERequest::Erase, false, [](Harness& h) { h.Ask(FormatStartFrame); },
         [] { return EraseFrame(1023); }, TSimOutput::Frame, 8},
        {ERequest::Poll, false, [](Harness& h) { h.Ask(FormatStartFrame); },
         [] { return PollFrame; }, TSimOutput::Frame, 8},
        {ERequest::FormatEnd, false, [](Harness& h) { h.Ask(FormatStartFrame); },
         [] { return FormatEndFrame; }, TSimOutput::Frame, 8},
    };
    return cases;
}

bool ReplyValid(const TSimOutput& out) {
    if (out.Kind == TSimOutput::Frame)
        return CrcValid(out.Bytes);
    THexCodec codec;
    return DecodeReply(out.Bytes, codec);
}

struct FaultCase {
    EFault fault;
    const char* name;
};

class SimFault : public ::testing::TestWithParam<std::tuple<FaultCase, int>> {};

TEST_P(SimFault, SpoilsTheFirstTriesOnly) {
    const FaultCase fault = std::get<0>(GetParam());
    const RequestCase& rc = Requests()[std::get<1>(GetParam())];
    constexpr int K = 2;
    TSimConfig cfg = Preset(1);
    cfg.StartInBootloader = rc.startInBootloader;
    cfg.Fault(fault.fault, rc.request) = K;
    Harness h(cfg);
    rc.prepare(h);
    SCOPED_TRACE(RequestName(rc.request));

    for (int attempt = 1; attempt <= K + 1; ++attempt) {
        SCOPED_TRACE(attempt);
        h.Wait(400); // as the updater's read time-out and pause would
        const SimMicros sent = h.Now + 1000;
        const std::vector<TSimOutput> out = h.Send(rc.request_bytes());
        if (attempt > K) {
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0].Bytes.size(), rc.replySize);
            EXPECT_TRUE(ReplyValid(out[0]));
            EXPECT_EQ(out[0].NotBefore, sent);
            continue;
        }
        if (fault.fault == EFault::NoReply) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].Kind, rc.kind);
        switch (fault.fault) {
        case EFault::BadCrc:
            EXPECT_EQ(out[0].Bytes.size(), rc.replySize);
            EXPECT_FALSE(ReplyValid(out[0]));
            break;
        case EFault::ShortReply:
            EXPECT_EQ(out[0].Bytes.size(), rc.replySize - 1);
            break;
        case EFault::LateReply: {
            EXPECT_EQ(out[0].Bytes.size(), rc.replySize);
            EXPECT_TRUE(ReplyValid(out[0]));
            // After the updater's read time-out, before its next try 100 ms later.
            const SimMicros timeout = (200 + static_cast<SimMicros>(rc.replySize)) * 1000;
            EXPECT_GT(out[0].NotBefore, sent + timeout);
            EXPECT_LT(out[0].NotBefore, sent + timeout + 100000);
            break;
        }
        default:
            break;
        }
    }
    EXPECT_EQ(h.Logger.Tries(rc.request), K + 1);
}

INSTANTIATE_TEST_SUITE_P(
    AllRequests, SimFault,
    ::testing::Combine(::testing::Values(FaultCase{EFault::NoReply, "NoReply"},
                                         FaultCase{EFault::BadCrc, "BadCrc"},
                                         FaultCase{EFault::ShortReply, "ShortReply"},
                                         FaultCase{EFault::LateReply, "LateReply"}),
                       ::testing::Range(0, RequestCount)),
    [](const auto& info) {
        std::string name = std::string(std::get<0>(info.param).name) + "_" +
                           RequestName(Requests()[std::get<1>(info.param)].request);
        for (char& c : name)
            if (c == '-')
                c = '_';
        return name;
    });

TEST(SimFault, LateReplyIsCompleteOnlyAfterTheTimeOutWhenPaced) {
    TSimConfig cfg = Preset(1);
    cfg.Baud = 9600;
    cfg.Fault(EFault::LateReply, ERequest::ClassRead) = 1;
    cfg.StartInBootloader = true;
    Harness h(cfg);
    const std::vector<TSimOutput> out = h.Send(Request(0x30, 0x1000));
    ASSERT_EQ(out.size(), 1u);
    const SimMicros lastByte = out[0].NotBefore + 139 * cfg.CharMicros();
    EXPECT_GT(lastByte, h.Now + 339000);
    EXPECT_LT(lastByte, h.Now + 339000 + 100000);
}

TEST(SimFault, WrongEchoDiffersInOneDataByteWithAValidChecksum) {
    for (const bool always : {false, true}) {
        SCOPED_TRACE(always);
        TSimConfig cfg = Preset(1);
        cfg.StartInBootloader = true;
        (always ? cfg.WrongEchoAlways : cfg.WrongEcho) = 1;
        Harness h(cfg);
        h.StartProgramming();
        const std::string r0 = DataRecord(0x2800, 0), r1 = DataRecord(0x2840, 9);
        EXPECT_EQ(Text(h.Ask(r0)), r0);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Bytes echo = h.Ask(r1);
            THexCodec codec;
            ASSERT_TRUE(DecodeReply(echo, codec));
            const bool wrong = always || attempt == 0;
            EXPECT_EQ(Text(echo) != r1, wrong);
            if (wrong) {
                EXPECT_EQ(Text(echo).substr(0, 9), r1.substr(0, 9)); // same count, address, type
            }
        }
        EXPECT_EQ(h.Logger.Flash().Records(), (std::vector<std::string>{r0, r1}));
    }
}

TEST(SimFault, HangsUpInsteadOfAnsweringTheRecordAfterK) {
    TSimConfig cfg = Preset(1);
    cfg.StartInBootloader = true;
    cfg.HangupAfterRecords = 2;
    Harness h(cfg);
    h.StartProgramming();
    EXPECT_FALSE(h.Send(DataRecord(0x2800)).empty());
    EXPECT_FALSE(h.Send(DataRecord(0x2840)).empty());
    EXPECT_FALSE(h.Logger.HangupRequested());
    EXPECT_TRUE(h.Send(DataRecord(0x2880)).empty());
    EXPECT_TRUE(h.Logger.HangupRequested());
    EXPECT_EQ(h.Logger.Flash().Records().size(), 2u);
}

TEST(SimFault, StrayBytesComeOnlyWhileTheUpdaterPauses) {
    TSimConfig cfg = Preset(1);
    cfg.StrayBytes = true;
    cfg.FormatPolls = 2;
    Harness h(cfg);
    std::vector<TSimOutput> out = h.Send(WakeFrame);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Kind, TSimOutput::Stray);
    EXPECT_GT(out[0].NotBefore, h.Now); // the updater pauses 100 ms after each wake frame
    EXPECT_LT(out[0].NotBefore, h.Now + 100000);

    EXPECT_EQ(h.Send(IdentityFrame).size(), 1u); // no garbage around a normal exchange
    h.Ask(FormatStartFrame);
    h.Ask(EraseFrame(1023));
    out = h.Send(PollFrame); // not done yet: the updater pauses 100 ms
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].Kind, TSimOutput::Stray);
    EXPECT_EQ(h.Send(PollFrame).size(), 1u); // done: the next erase follows at once
}

} // namespace
} // namespace klx::sim::test
