// Every reply fault on every request: the first k tries are spoiled as documented, the next
// try is answered properly.
#include "SimTestKit.h"

#include <gtest/gtest.h>

#include <functional>

namespace klx::sim::test {
namespace {

// One row per request kind: how to bring the logger to where the request is valid
// (startInBootloader, then prepare), how to build the request, and what a proper reply looks like.
// replySize is the length the healthy try must have; the ShortReply check expects replySize - 1,
// and the LateReply window is derived from it.
struct RequestCase {
    RequestKind request;
    bool startInBootloader;
    std::function<void(Harness&)> prepare; // brings the logger to where the request is valid
    std::function<Bytes()> requestBytes;
    SimOutput::Kind kind;
    size_t replySize;
};

// Built once as a function-local static, so the test body and the name generator index the same
// rows. The index comes from Range(0, kRequestCount), so kRequestCount must not exceed the number
// of rows here.
const std::vector<RequestCase>& Requests() {
    static const std::vector<RequestCase> cases = {
        {RequestKind::Identity, false, [](Harness&) {}, [] { return kIdentityFrame; },
         SimOutput::Frame, 8},
        {RequestKind::Platform, true, [](Harness&) {},
         [] {
             // Line requests are built as text and copied into Bytes, so every row's requestBytes
             // has the same type as the frame rows.
             const std::string r = Request(0x20);
             return Bytes(r.begin(), r.end());
         },
         SimOutput::Line, 23},
        {RequestKind::ClassRead, true, [](Harness&) {},
         [] {
             const std::string r = Request(0x30, 0x1000);
             return Bytes(r.begin(), r.end());
         },
         SimOutput::Line, 139},
        {RequestKind::Start, true, [](Harness&) {},
         [] {
             const std::string r = Request(0x31);
             return Bytes(r.begin(), r.end());
         },
         SimOutput::Line, 13},
        {RequestKind::Record, true, [](Harness& h) { h.StartProgramming(); },
         [] {
             // Valid only once programming has started, which is why this row's prepare calls
             // StartProgramming.
             const std::string r = DataRecord(0x2800);
             return Bytes(r.begin(), r.end());
         },
         SimOutput::Line, 139},
        {RequestKind::FormatStart, false, [](Harness&) {}, [] { return kFormatStartFrame; },
         SimOutput::Frame, 8},
        {RequestKind::Erase, false, [](Harness& h) { h.Ask(kFormatStartFrame); },
         [] { return EraseFrame(1023); }, SimOutput::Frame, 8},
        {RequestKind::Poll, false, [](Harness& h) { h.Ask(kFormatStartFrame); },
         [] { return kPollFrame; }, SimOutput::Frame, 8},
        {RequestKind::FormatEnd, false, [](Harness& h) { h.Ask(kFormatStartFrame); },
         [] { return kFormatEndFrame; }, SimOutput::Frame, 8},
    };
    return cases;
}

// A frame counts as healthy when its CRC holds; a line counts as healthy when it decodes through a
// fresh HexCodec. BadCrc must make this false, while the retried and the late replies must keep it
// true.
bool ReplyValid(const SimOutput& out) {
    if (out.kind == SimOutput::Frame)
        return CrcValid(out.bytes);
    HexCodec codec;
    return DecodeReply(out.bytes, codec);
}

struct FaultCase {
    FaultKind fault;
    // Used only to build readable test names.
    const char* name;
};

// Parameter is (fault, row index into Requests()); Combine below yields 4 × kRequestCount cases.
class SimFault : public ::testing::TestWithParam<std::tuple<FaultCase, int>> {};

TEST_P(SimFault, SpoilsTheFirstTriesOnly) {
    const FaultCase fault = std::get<0>(GetParam());
    const RequestCase& rc = Requests()[std::get<1>(GetParam())];
    // Two spoiled tries, so the loop runs three attempts and the third must be answered properly;
    // the Tries check at the end expects 3.
    constexpr int K = 2;
    SimConfig cfg = Preset(1);
    cfg.startInBootloader = rc.startInBootloader;
    // Arms the fault for this request kind only, so the requests sent by prepare, which are of
    // other kinds, are answered normally.
    cfg.Fault(fault.fault, rc.request) = K;
    Harness h(cfg);
    rc.prepare(h);
    SCOPED_TRACE(RequestName(rc.request));

    for (int attempt = 1; attempt <= K + 1; ++attempt) {
        SCOPED_TRACE(attempt);
        h.Wait(400); // as the updater's read time-out and pause would
        // Moment a prompt reply is due: the healthy try must have notBefore exactly here, and the
        // late window is measured from it.
        const SimMicros sent = h.now + 1000;
        const std::vector<SimOutput> out = h.Send(rc.requestBytes());
        // Tries past K must come through whole: one output, the full size, valid, and due on time.
        if (attempt > K) {
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0].bytes.size(), rc.replySize);
            EXPECT_TRUE(ReplyValid(out[0]));
            EXPECT_EQ(out[0].notBefore, sent);
            continue;
        }
        // NoReply yields no output at all, so the kind check below does not apply to it.
        if (fault.fault == FaultKind::NoReply) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].kind, rc.kind);
        switch (fault.fault) {
        case FaultKind::BadCrc:
            EXPECT_EQ(out[0].bytes.size(), rc.replySize);
            EXPECT_FALSE(ReplyValid(out[0]));
            break;
        // Only the length is checked: the reply is one byte short of a proper one.
        case FaultKind::ShortReply:
            EXPECT_EQ(out[0].bytes.size(), rc.replySize - 1);
            break;
        case FaultKind::LateReply: {
            EXPECT_EQ(out[0].bytes.size(), rc.replySize);
            EXPECT_TRUE(ReplyValid(out[0]));
            // After the updater's read time-out, before its next try 100 ms later.
            const SimMicros timeout = (200 + static_cast<SimMicros>(rc.replySize)) * 1000;
            EXPECT_GT(out[0].notBefore, sent + timeout);
            EXPECT_LT(out[0].notBefore, sent + timeout + 100000);
            break;
        }
        default:
            break;
        }
    }
    // Every try is counted, spoiled ones included: K + 1 = 3.
    EXPECT_EQ(h.logger.Tries(rc.request), K + 1);
}

INSTANTIATE_TEST_SUITE_P(
    AllRequests, SimFault,
    ::testing::Combine(::testing::Values(FaultCase{FaultKind::NoReply, "NoReply"},
                                         FaultCase{FaultKind::BadCrc, "BadCrc"},
                                         FaultCase{FaultKind::ShortReply, "ShortReply"},
                                         FaultCase{FaultKind::LateReply, "LateReply"}),
                       ::testing::Range(0, kRequestCount)),
    [](const auto& info) {
        // For example "BadCrc_" plus the request's name; each '-' becomes '_' because gtest
        // parameter names allow only letters, digits and underscores.
        std::string name = std::string(std::get<0>(info.param).name) + "_" +
                           RequestName(Requests()[std::get<1>(info.param)].request);
        for (char& c : name)
            if (c == '-')
                c = '_';
        return name;
    });

TEST(SimFault, LateReplyIsCompleteOnlyAfterTheTimeOutWhenPaced) {
    SimConfig cfg = Preset(1);
    cfg.baud = 9600;
    // One late ClassRead reply, paced at 9600 baud.
    cfg.Fault(FaultKind::LateReply, RequestKind::ClassRead) = 1;
    cfg.startInBootloader = true;
    Harness h(cfg);
    const std::vector<SimOutput> out = h.Send(Request(0x30, 0x1000));
    ASSERT_EQ(out.size(), 1u);
    // The window here applies to the last of the 139 characters, counted from h.now, so the pacing
    // at CharMicros per character is included. It uses the same 339000 as the parameterised case
    // computes for ClassRead.
    const SimMicros lastByte = out[0].notBefore + 139 * cfg.CharMicros();
    EXPECT_GT(lastByte, h.now + 339000);
    EXPECT_LT(lastByte, h.now + 339000 + 100000);
}

TEST(SimFault, WrongEchoDiffersInOneDataByteWithAValidChecksum) {
    // wrongEcho = 1 should spoil only the first echo of r1; wrongEchoAlways spoils every echo.
    for (const bool always : {false, true}) {
        SCOPED_TRACE(always);
        SimConfig cfg = Preset(1);
        cfg.startInBootloader = true;
        (always ? cfg.wrongEchoAlways : cfg.wrongEcho) = 1;
        Harness h(cfg);
        h.StartProgramming();
        const std::string r0 = DataRecord(0x2800, 0), r1 = DataRecord(0x2840, 9);
        // r0's echo is exact; the checks below concern r1, which is sent twice.
        EXPECT_EQ(Text(h.Ask(r0)), r0);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Bytes echo = h.Ask(r1);
            HexCodec codec;
            // A wrong echo still decodes, so its checksum is valid for its altered content.
            ASSERT_TRUE(DecodeReply(echo, codec));
            const bool wrong = always || attempt == 0;
            EXPECT_EQ(Text(echo) != r1, wrong);
            if (wrong) {
                EXPECT_EQ(Text(echo).substr(0, 9), r1.substr(0, 9)); // same count, address, type
            }
        }
        // Although r1 is sent twice, Flash() lists it once, after r0.
        EXPECT_EQ(h.logger.Flash().Records(), (std::vector<std::string>{r0, r1}));
    }
}

// With hangupAfterRecords = 2, the first two records are answered; the third gets no reply, raises
// HangupRequested and is not stored, leaving 2 records.
TEST(SimFault, HangsUpInsteadOfAnsweringTheRecordAfterK) {
    SimConfig cfg = Preset(1);
    cfg.startInBootloader = true;
    cfg.hangupAfterRecords = 2;
    Harness h(cfg);
    h.StartProgramming();
    EXPECT_FALSE(h.Send(DataRecord(0x2800)).empty());
    EXPECT_FALSE(h.Send(DataRecord(0x2840)).empty());
    EXPECT_FALSE(h.logger.HangupRequested());
    EXPECT_TRUE(h.Send(DataRecord(0x2880)).empty());
    EXPECT_TRUE(h.logger.HangupRequested());
    EXPECT_EQ(h.logger.Flash().Records().size(), 2u);
}

TEST(SimFault, StrayBytesComeOnlyWhileTheUpdaterPauses) {
    SimConfig cfg = Preset(1);
    cfg.strayBytes = true;
    // The first poll reports not done and the second reports done, as the comments below rely on.
    cfg.formatPolls = 2;
    Harness h(cfg);
    std::vector<SimOutput> out = h.Send(kWakeFrame);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, SimOutput::Stray);
    EXPECT_GT(out[0].notBefore, h.now); // the updater pauses 100 ms after each wake frame
    EXPECT_LT(out[0].notBefore, h.now + 100000);

    EXPECT_EQ(h.Send(kIdentityFrame).size(), 1u); // no garbage around a normal exchange
    h.Ask(kFormatStartFrame);
    h.Ask(EraseFrame(1023));
    out = h.Send(kPollFrame); // not done yet: the updater pauses 100 ms
    // The poll's reply comes first, then the stray bytes in the pause before the next poll.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].kind, SimOutput::Stray);
    EXPECT_EQ(h.Send(kPollFrame).size(), 1u); // done: the next erase follows at once
}

} // namespace
} // namespace klx::sim::test
