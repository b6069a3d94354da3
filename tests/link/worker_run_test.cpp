// Whole runs of the worker against a scripted port and a fake clock: every way a run can end
// gives exactly one final notification, after the port has been closed.

#include "link/Failure.h"
#include "tests/link/TestWorker.h"
#include "tests/support/FakeClock.h"
#include "tests/support/Journal.h"
#include "tests/support/RecordingSink.h"
#include "tests/support/ScriptedPortIo.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace klx::test {
namespace {

// Command number handed to each worker; the success and comm-restart notifications carry it as
// their value, as the "post 0 7" at the end of the order test shows.
constexpr int32_t kCmd = 7;
// Seven payload bytes the scripted port replies with; FrameWithCrc makes them the 8-byte frame the
// worker reads ("read 8/8"), its last byte the checksum.
const std::array<uint8_t, 7> kIdentity = {0x01, 0x00, 0x66, 0x06, 0x01, 0x02, 0x00};
// Journal text of a wake frame: eight zero bytes.
const std::string kWake = "write 00 00 00 00 00 00 00 00";
// Journal text of the identity request; its last byte AA is Crc8 of the seven bytes before it, as
// crc8_test checks.
const std::string kIdentityFrame = "write 81 00 00 00 00 00 00 AA";

// One scenario of the parametrized test: script arranges the port and clock before the worker
// exists, process is the worker's body, and the rest is what the whole run must leave behind.
struct RunCase {
    const char* name;
    std::function<void(ScriptedPortIo&, FakeClock&)> script;
    std::function<void(TestWorker&)> process;
    Notification final;
    int framesWritten;           // frames the run put on the wire
    std::vector<int32_t> pauses; // every pause of the run, in order
};

// gtest calls this to print a parameter, so a failing case is reported by its name rather than as
// raw bytes of the struct.
void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

// CancelRequested is process-wide and some cases set it; clearing it before and after each case
// keeps a cancel from leaking into the next test.
class WorkerRun : public ::testing::TestWithParam<RunCase> {
protected:
    void SetUp() override { CancelRequested = false; }
    void TearDown() override { CancelRequested = false; }
};

TEST_P(WorkerRun, EndsWithOneFinalNotificationAfterTheClose) {
    const RunCase& c = GetParam();
    Journal journal;
    ScriptedPortIo io(&journal);
    FakeClock clock(&journal);
    auto sink = std::make_shared<RecordingSink>(&journal);
    // A null script leaves the port with nothing queued, so every read finds no reply.
    if (c.script)
        c.script(io, clock);
    {
        // The inner scope destroys the worker before the checks, so anything its destructor does
        // is already in the journal; the third field is the wire tap, none here.
        TestWorker worker(sink, kCmd, "ttyUSB3", LinkEnvironment{&io, &clock, nullptr});
        worker.body = c.process;
        worker.Execute();
    }

    auto posted = sink->Posted();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back(), c.final);
    for (size_t i = 0; i + 1 < posted.size(); ++i)
        EXPECT_FALSE(IsFinalNotification(posted[i].code)) << "final notification before the end";

    EXPECT_EQ(io.OpenedName(), "ttyUSB3");
    EXPECT_EQ(io.OpenedBaud(), 9600);
    EXPECT_FALSE(io.IsOpen());
    EXPECT_EQ(io.BadCloses(), 0);
    // Every open must be matched by a close, except in the case whose final is failure 10, where
    // the expected close count is one fewer than the open count.
    EXPECT_EQ(io.Closes(), io.Opens() - (c.final == Notification{NOTIFY_FAILURE, 10} ? 1 : 0));
    if (io.Closes() > 0) {
        // The port must be closed before the final notification is posted; the check is skipped
        // when nothing was ever closed.
        EXPECT_LT(journal.LastIndexOf("close"), journal.LastIndexOf("post"));
    }

    EXPECT_EQ(static_cast<int>(io.Writes().size()), c.framesWritten);
    EXPECT_EQ(clock.Sleeps(), c.pauses);
    // Fewer than two frames means the run stopped before both wake frames went out, so the prefix
    // is checked only from two on.
    if (c.framesWritten >= 2) {
        // The two wake frames, each followed by a pause of 100 ms, come first.
        auto traffic = journal.Only({"write", "sleep"});
        ASSERT_GE(traffic.size(), 4u);
        // rfind at position 0 is a prefix test: the frame starts with zero bytes.
        EXPECT_EQ(traffic[0].rfind("write 00 00 00", 0), 0u);
        EXPECT_EQ(traffic[1], "sleep 100");
        EXPECT_EQ(traffic[2].rfind("write 00 00 00", 0), 0u);
        EXPECT_EQ(traffic[3], "sleep 100");
    }
}

// The body most cases run: the identity exchange, which in the order test writes kIdentityFrame
// after the two wake frames and reads one 8-byte reply.
void Identity(TestWorker& w) {
    w.SendCommand(true, 1);
}

const std::vector<int32_t> kWakePauses = {100, 100};
// Two wake pauses plus one 100 ms pause between each pair of the five tries: 2 + 4 = 6 entries,
// with 2 + 5 = 7 frames written.
const std::vector<int32_t> kFiveTries = {100, 100, 100, 100, 100, 100};

// The bodies that throw run after the wake frames and before any request, hence 2 frames and 2
// pauses; an EKlx with FAIL_COMMUNICATION ends in a comm restart, another EKlx keeps its code, and
// any other exception, bad_alloc included, ends as failure 0.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, WorkerRun,
    ::testing::Values(
        RunCase{"Success",
                [](ScriptedPortIo& io, FakeClock&) { io.QueueFrame(kIdentity); },
                Identity,
                {NOTIFY_SUCCESS, kCmd},
                3,
                kWakePauses},
        RunCase{"PortCannotBeOpened",
                [](ScriptedPortIo& io, FakeClock&) { io.FailOpen(); },
                Identity,
                {NOTIFY_FAILURE, FAIL_PORT_OPEN},
                0,
                {}},
        RunCase{"ClearCommErrorFails",
                [](ScriptedPortIo& io, FakeClock&) { io.FailCall(PortCall::ClearCommError, 3); },
                Identity,
                {NOTIFY_FAILURE, FAIL_PORT_IO},
                2,
                kWakePauses},
        RunCase{"PurgeCommFails",
                [](ScriptedPortIo& io, FakeClock&) { io.FailCall(PortCall::PurgeComm, 1); },
                Identity,
                {NOTIFY_FAILURE, FAIL_PORT_IO},
                0,
                {}},
        RunCase{"WriteFileFails",
                [](ScriptedPortIo& io, FakeClock&) { io.FailCall(PortCall::WriteFile, 2); },
                Identity,
                {NOTIFY_FAILURE, FAIL_PORT_IO},
                1,
                {100}},
        RunCase{"ReadFileFails",
                [](ScriptedPortIo& io, FakeClock&) { io.FailCall(PortCall::ReadFile, 1); },
                Identity,
                {NOTIFY_FAILURE, FAIL_PORT_IO},
                3,
                kWakePauses},
        RunCase{"WakeFrameWrittenShortFiveTimes",
                [](ScriptedPortIo& io, FakeClock&) {
                    // Five short writes end the run in a comm restart before any request is sent:
                    // five frames, with a pause between each pair, four in all.
                    for (int i = 1; i <= 5; ++i)
                        io.ShortWrite(i, 3);
                },
                Identity,
                {NOTIFY_COMM_RESTART, kCmd},
                5,
                {100, 100, 100, 100}},
        RunCase{"ShortReplies",
                [](ScriptedPortIo& io, FakeClock&) {
                    // Five replies of 5 bytes each, shorter than the 8-byte frame, use up all five
                    // tries.
                    for (int i = 0; i < 5; ++i)
                        io.QueueReply(std::vector<uint8_t>(5, 1));
                },
                Identity,
                {NOTIFY_COMM_RESTART, kCmd},
                7,
                kFiveTries},
        RunCase{"BadCrc",
                [](ScriptedPortIo& io, FakeClock&) {
                    // Each corrupt frame fails the checksum, so all five tries are spent as with
                    // no reply.
                    for (int i = 0; i < 5; ++i)
                        io.QueueCorruptFrame(kIdentity);
                },
                Identity,
                {NOTIFY_COMM_RESTART, kCmd},
                7,
                kFiveTries},
        RunCase{"NoReply", nullptr, Identity, {NOTIFY_COMM_RESTART, kCmd}, 7, kFiveTries},
        RunCase{"CancelBeforeTheFirstWakeFrame",
                [](ScriptedPortIo&, FakeClock&) { CancelRequested = true; },
                Identity,
                {NOTIFY_FAILURE, FAIL_CANCELLED},
                0,
                {}},
        RunCase{"CancelDuringTheTries",
                [](ScriptedPortIo&, FakeClock& clock) {
                    // n lives in the mutable lambda and counts sleeps across calls; the third
                    // sleep, the first one after a try, raises the cancel, so the run ends after 2
                    // wake frames plus 1 request and 3 pauses.
                    clock.OnSleep([n = 0](int32_t) mutable {
                        if (++n == 3)
                            CancelRequested = true;
                    });
                },
                Identity,
                {NOTIFY_FAILURE, FAIL_CANCELLED},
                3,
                {100, 100, 100}},
        RunCase{"ProcessRaisesCommunication",
                nullptr,
                [](TestWorker&) { throw EKlx(FAIL_COMMUNICATION); },
                {NOTIFY_COMM_RESTART, kCmd},
                2,
                kWakePauses},
        RunCase{"ProcessRaisesProgrammingError",
                nullptr,
                [](TestWorker&) { throw EKlx(FAIL_PROGRAMMING); },
                {NOTIFY_FAILURE, FAIL_PROGRAMMING},
                2,
                kWakePauses},
        RunCase{"ProcessRaisesSomethingElse",
                nullptr,
                [](TestWorker&) { throw std::logic_error("fault"); },
                {NOTIFY_FAILURE, 0},
                2,
                kWakePauses},
        RunCase{"ProcessRunsOutOfMemory",
                nullptr,
                [](TestWorker&) { throw std::bad_alloc(); },
                {NOTIFY_FAILURE, 0},
                2,
                kWakePauses}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorkerRunOrder, SuccessfulRunShowsEveryStepInOrder) {
    // This test has no fixture, so it clears the process-wide flag itself.
    CancelRequested = false;
    Journal journal;
    ScriptedPortIo io(&journal);
    FakeClock clock(&journal);
    auto sink = std::make_shared<RecordingSink>(&journal);
    io.QueueFrame(kIdentity);
    TestWorker worker(sink, kCmd, "ttyUSB0", LinkEnvironment{&io, &clock, nullptr});
    worker.FnProgres = 55; // a run starts from 0 whatever the object held
    worker.body = [](TestWorker& w) {
        w.SetProgress(0, 10);
        Identity(w);
        // The journal prints a notification's code as a number, so this post shows up as "post 20
        // 26118".
        w.Post(NOTIFY_CLASS, 26118);
    };
    worker.Execute();
    // Every frame is preceded by a clear and a purge; the body's own post comes before the close,
    // and the final "post 0 7" comes after it.
    EXPECT_EQ(journal.Events(), (std::vector<std::string>{
                                    "open", "clear", "purge", kWake, "sleep 100", "clear", "purge",
                                    kWake, "sleep 100", "clear", "purge", kIdentityFrame,
                                    "read 8/8", "post 20 26118", "close", "post 0 7"}));
}

// Records what crossed the wire.
class RecordingTap : public WireTap {
public:
    // Writes one entry per crossing: ">" for sent or "<" for received, "F" for a frame or "L" for
    // a text line, then the bytes in hex.
    void OnWire(WireDirection dir, WireKind kind, const uint8_t* data,
                uint32_t count) noexcept override {
        seen.push_back(std::string(dir == WireDirection::Sent ? ">" : "<") +
                       (kind == WireKind::Frame ? "F " : "L ") + HexBytes(data, count));
    }
    std::vector<std::string> seen;
};

// The corrupt first reply forces a second identity request; the tap records the rejected frame
// too, so it sees replies before their checksum is tested.
TEST(WorkerRunOrder, TapSeesEveryFrameAndLine) {
    CancelRequested = false;
    ScriptedPortIo io;
    FakeClock clock;
    RecordingTap tap;
    io.QueueCorruptFrame(kIdentity);
    io.QueueFrame(kIdentity);
    io.QueueReply(std::string(":00000001FF"));
    // A null sink with command 0: this test looks only at the tap.
    TestWorker worker(nullptr, 0, "ttyUSB0", LinkEnvironment{&io, &clock, &tap});
    worker.body = [](TestWorker& w) {
        Identity(w);
        w.SendLine(":00000001FF", 0, true);
    };
    worker.Execute();
    const std::string zeros = HexBytes(std::vector<uint8_t>(8, 0));
    const std::string good = HexBytes(FrameWithCrc(kIdentity));
    auto bad = FrameWithCrc(kIdentity);
    // Flipping bit 0 of the checksum byte reproduces the corrupt reply that the expectation below
    // requires.
    bad[7] ^= 1;
    EXPECT_EQ(tap.seen,
              (std::vector<std::string>{">F " + zeros, ">F " + zeros, ">F 81 00 00 00 00 00 00 AA",
                                        "<F " + HexBytes(bad), ">F 81 00 00 00 00 00 00 AA",
                                        "<F " + good, ">L 3A 30 30 30 30 30 30 30 31 46 46"}));
}

} // namespace
} // namespace klx::test
