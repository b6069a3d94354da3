// Whole runs against a scripted port and a fake clock: every way a run can end gives exactly one
// final notification, after the port has been closed.

#include "link/Failure.h"
#include "link/PortFactory.h"
#include "link/Run.h"
#include "tests/support/FakeClock.h"
#include "tests/support/Journal.h"
#include "tests/support/RecordingSink.h"
#include "tests/support/ScriptedPortIo.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <stop_token>

namespace klx::test {
namespace {

// Seven payload bytes that ScriptedPortIo queues as a reply frame; FrameWithCrc(kIdentity) is the
// full frame the tap test expects to see coming back.
const std::array<uint8_t, 7> kIdentity = {0x01, 0x00, 0x66, 0x06, 0x01, 0x02, 0x00};
const std::string kWake = "write 00 00 00 00 00 00 00 00";
// Expected journal text for the command frame that Identity sends; the tap test expects the same
// bytes.
const std::string kIdentityFrame = "write 81 00 00 00 00 00 00 AA";

// One row of the RunOutcome table: a setup script run before ExecuteRun, the procedure to run, and
// the expected final notification, frame count and pause list.
struct RunCase {
    const char* name;
    // Runs before the run starts, to queue replies, make port calls fail or arm Cancel; a null
    // script leaves the port with nothing queued.
    std::function<void(ScriptedPortIo&, FakeClock&, std::stop_source&)> script;
    DeviceProcedure procedure;
    Notification final;
    int framesWritten;           // frames the run put on the wire
    std::vector<int32_t> pauses; // every pause of the run, in order
};

// Lets gtest print a failing case by its name rather than dumping the std::function members.
void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

class RunOutcome : public ::testing::TestWithParam<RunCase> {};

// Checks the rules every outcome shares: the returned and last-posted notification agree, nothing
// final comes earlier, the port was opened at 9600 and is closed, and the close is logged before
// the final post.
TEST_P(RunOutcome, EndsWithOneFinalNotificationAfterTheClose) {
    const RunCase& c = GetParam();
    Journal journal;
    ScriptedPortIo io(&journal);
    FakeClock clock(&journal);
    auto sink = std::make_shared<RecordingSink>(&journal);
    std::stop_source cancel;
    // The script must run before ExecuteRun because queued replies, injected failures and a
    // pre-requested stop all have to be in place when the run reads them.
    if (c.script)
        c.script(io, clock, cancel);
    const Notification returned = ExecuteRun("ttyUSB3", sink, LinkEnvironment{&io, &clock, nullptr},
                                             cancel.get_token(), c.procedure);

    auto posted = sink->Posted();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back(), c.final);
    EXPECT_EQ(returned, c.final);
    // Every notification except the last must be non-final; with a single post the loop body never
    // runs.
    for (size_t i = 0; i + 1 < posted.size(); ++i)
        EXPECT_FALSE(IsFinalNotification(posted[i].code)) << "final notification before the end";

    EXPECT_EQ(io.OpenedName(), "ttyUSB3");
    EXPECT_EQ(io.OpenedBaud(), 9600);
    EXPECT_FALSE(io.IsOpen());
    EXPECT_EQ(io.BadCloses(), 0);
    // For a final failure with code 10 one open is expected with no matching close; every other
    // outcome needs exactly one close per open.
    EXPECT_EQ(io.Closes(), io.Opens() - (c.final == Notification{NotifyCode::Failure, 10} ? 1 : 0));
    // A run whose port never opened logs no "close", so the order check would compare against a
    // missing entry.
    if (io.Closes() > 0) {
        EXPECT_LT(journal.LastIndexOf("close"), journal.LastIndexOf("post"));
    }

    // Counts only the writes the scripted port recorded, so a write made to fail is not included
    // (WriteFileFails expects 1, not 2).
    EXPECT_EQ(static_cast<int>(io.Writes().size()), c.framesWritten);
    EXPECT_EQ(clock.Sleeps(), c.pauses);
    // Journal.Only keeps just the write and sleep entries, so the clear and purge calls between
    // them do not shift these indexes.
    if (c.framesWritten >= 2) {
        // The two wake frames, each followed by a pause of 100 ms, come first.
        auto traffic = journal.Only({"write", "sleep"});
        ASSERT_GE(traffic.size(), 4u);
        EXPECT_EQ(traffic[0].rfind("write 00 00 00", 0), 0u);
        EXPECT_EQ(traffic[1], "sleep 100");
        EXPECT_EQ(traffic[2].rfind("write 00 00 00", 0), 0u);
        EXPECT_EQ(traffic[3], "sleep 100");
    }
}

// The procedure used by most cases: a single command 1 exchange, with its reply ignored.
void Identity(Link& link, Progress&) {
    link.Command(1);
}

const std::vector<int32_t> kWakePauses = {100, 100};
// Six 100 ms pauses: the two wake pauses plus four more, for runs that end with seven frames (two
// wake frames and five tries).
const std::vector<int32_t> kFiveTries = {100, 100, 100, 100, 100, 100};

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RunOutcome,
    ::testing::Values(
        RunCase{"Success",
                [](ScriptedPortIo& io, FakeClock&, std::stop_source&) { io.QueueFrame(kIdentity); },
                Identity,
                {NotifyCode::Success, 0},
                3,
                kWakePauses},
        RunCase{"PortCannotBeOpened",
                [](ScriptedPortIo& io, FakeClock&, std::stop_source&) { io.FailOpen(); },
                Identity,
                {NotifyCode::Failure, ToInt(FailureCode::PortOpen)},
                0,
                {}},
        RunCase{"ClearCommErrorFails",
                [](ScriptedPortIo& io, FakeClock&, std::stop_source&) {
                    // The third ClearErrors is the one before the command, after two
                    // clear/purge/wake/pause rounds, so two frames and both wake pauses are
                    // expected.
                    io.FailCall(PortCall::ClearErrors, 3);
                },
                Identity,
                {NotifyCode::Failure, ToInt(FailureCode::PortIo)},
                2,
                kWakePauses},
        RunCase{"PurgeCommFails",
                [](ScriptedPortIo& io, FakeClock&, std::stop_source&) {
                    // The first Purge fails before any wake frame, so nothing is written and no
                    // pause is taken.
                    io.FailCall(PortCall::Purge, 1);
                },
                Identity,
                {NotifyCode::Failure, ToInt(FailureCode::PortIo)},
                0,
                {}},
        RunCase{"WriteFileFails",
                [](ScriptedPortIo& io, FakeClock&, std::stop_source&) {
                    // The second write, the second wake frame, fails: one frame recorded and only
                    // the pause after the first wake.
                    io.FailCall(PortCall::Write, 2);
                },
                Identity,
                {NotifyCode::Failure, ToInt(FailureCode::PortIo)},
                1,
                {100}},
        RunCase{"ReadFileFails",
                [](ScriptedPortIo& io, FakeClock&, std::stop_source&) {
                    // Reading is first attempted after the command, so all three frames are
                    // written before the read fails.
                    io.FailCall(PortCall::Read, 1);
                },
                Identity,
                {NotifyCode::Failure, ToInt(FailureCode::PortIo)},
                3,
                kWakePauses},
        RunCase{"WakeFrameWrittenShortFiveTimes",
                [](ScriptedPortIo& io, FakeClock&, std::stop_source&) {
                    // Writes 1 through 5 are each cut short; the run ends with CommRestart after
                    // five writes and four pauses, none after the fifth.
                    for (int i = 1; i <= 5; ++i)
                        io.ShortWrite(i, 3);
                },
                Identity,
                {NotifyCode::CommRestart, 0},
                5,
                {100, 100, 100, 100}},
        RunCase{"ShortReplies",
                [](ScriptedPortIo& io, FakeClock&, std::stop_source&) {
                    // Five 5-byte replies, each shorter than a full frame; together with NoReply
                    // and BadCrc this gives 2 + 5 = 7 frames and CommRestart.
                    for (int i = 0; i < 5; ++i)
                        io.QueueReply(std::vector<uint8_t>(5, 1));
                },
                Identity,
                {NotifyCode::CommRestart, 0},
                7,
                kFiveTries},
        RunCase{"BadCrc",
                [](ScriptedPortIo& io, FakeClock&, std::stop_source&) {
                    // Five frames whose CRC does not match give the same 7 frames and six pauses
                    // as short or missing replies.
                    for (int i = 0; i < 5; ++i)
                        io.QueueCorruptFrame(kIdentity);
                },
                Identity,
                {NotifyCode::CommRestart, 0},
                7,
                kFiveTries},
        RunCase{"NoReply", nullptr, Identity, {NotifyCode::CommRestart, 0}, 7, kFiveTries},
        RunCase{
            "CancelBeforeTheFirstWakeFrame",
            [](ScriptedPortIo&, FakeClock&, std::stop_source& cancel) { cancel.request_stop(); },
            Identity,
            {NotifyCode::Failure, ToInt(FailureCode::Cancelled)},
            0,
            {}},
        RunCase{"CancelDuringTheTries",
                [](ScriptedPortIo&, FakeClock& clock, std::stop_source& cancel) {
                    // Counts the clock's pauses and requests stop at the third, the first pause
                    // after the unanswered command, so 3 frames and 3 pauses are recorded and no
                    // second try is written.
                    clock.OnSleep([n = 0, cancel](int32_t) mutable {
                        if (++n == 3)
                            cancel.request_stop();
                    });
                },
                Identity,
                {NotifyCode::Failure, ToInt(FailureCode::Cancelled)},
                3,
                {100, 100, 100}},
        RunCase{"ProcedureRaisesCommunication",
                nullptr,
                [](Link&, Progress&) { throw RunFailure(FailureCode::Communication); },
                {NotifyCode::CommRestart, 0},
                2,
                kWakePauses},
        RunCase{"ProcedureRaisesProgrammingError",
                nullptr,
                [](Link&, Progress&) { throw RunFailure(FailureCode::Programming); },
                {NotifyCode::Failure, ToInt(FailureCode::Programming)},
                2,
                kWakePauses},
        RunCase{"ProcedureRaisesSomethingElse",
                nullptr,
                [](Link&, Progress&) { throw std::logic_error("fault"); },
                {NotifyCode::Failure, 0},
                2,
                kWakePauses},
        RunCase{"ProcedureRunsOutOfMemory",
                nullptr,
                [](Link&, Progress&) { throw std::bad_alloc(); },
                {NotifyCode::Failure, 0},
                2,
                kWakePauses}),
    [](const auto& info) { return std::string(info.param.name); });

// Pins the exact journal of a successful run, from open to the final post, so any reordering of
// port calls, pauses or posts fails the test.
TEST(RunOrder, SuccessfulRunShowsEveryStepInOrder) {
    Journal journal;
    ScriptedPortIo io(&journal);
    FakeClock clock(&journal);
    auto sink = std::make_shared<RecordingSink>(&journal);
    io.QueueFrame(kIdentity);
    // A run's progress starts from 0: the first 0 % is not posted.
    ExecuteRun("ttyUSB0", sink, LinkEnvironment{&io, &clock, nullptr}, {},
               [&](Link& link, Progress& progress) {
                   // Setting progress to 0 of 10 must not add a post, so the only post before the
                   // close is the Class one.
                   progress.Set(0, 10);
                   Identity(link, progress);
                   // Posts through the same sink as the run, so it shows in the journal between
                   // the read and the close.
                   sink->Post(NotifyCode::Class, 26118);
               });
    EXPECT_EQ(journal.Events(), (std::vector<std::string>{
                                    "open", "clear", "purge", kWake, "sleep 100", "clear", "purge",
                                    kWake, "sleep 100", "clear", "purge", kIdentityFrame,
                                    "read 8/8", "post 20 26118", "close", "post 0 0"}));
}

// A port that has something to say about itself: a network port's round trip and a setting its
// device server did not confirm.
class RemarkedPort : public Port {
public:
    // Takes ownership of the opened port and forwards each I/O call to it unchanged; only Remarks
    // adds anything.
    explicit RemarkedPort(std::unique_ptr<Port> inner) : inner_(std::move(inner)) {}
    std::error_code ClearErrors() override { return inner_->ClearErrors(); }
    std::error_code Purge() override { return inner_->Purge(); }
    std::error_code Write(const uint8_t* data, uint32_t count, uint32_t& written) override {
        return inner_->Write(data, count, written);
    }
    std::error_code Read(uint8_t* data, uint32_t count, uint32_t& read) override {
        return inner_->Read(data, count, read);
    }
    // Two fixed remarks, which the test expects as "post 40 3" and "post 41 5" in the order listed
    // here.
    std::vector<PortRemark> Remarks() const override {
        return {{PortRemarkKind::RoundTripMs, 3}, {PortRemarkKind::SettingUnconfirmed, 5}};
    }

private:
    std::unique_ptr<Port> inner_;
};

class RemarkedOpener : public PortOpener {
public:
    explicit RemarkedOpener(PortOpener& inner) : inner_(inner) {}
    std::unique_ptr<Port> Open(const std::string& name, int32_t baud, std::stop_token stop,
                               std::error_code& why) override {
        auto port = inner_.Open(name, baud, std::move(stop), why);
        // A failed open stays null, so a port that never opened is never wrapped and so has no
        // remarks.
        return port ? std::make_unique<RemarkedPort>(std::move(port)) : nullptr;
    }

private:
    PortOpener& inner_;
};

// Remarks must be posted after "open" and before the first "clear", that is, before any traffic.
TEST(RunOrder, ThePortsRemarksArePostedRightAfterItOpened) {
    Journal journal;
    ScriptedPortIo io(&journal);
    RemarkedOpener remarked(io);
    FakeClock clock(&journal);
    auto sink = std::make_shared<RecordingSink>(&journal);
    io.QueueFrame(kIdentity);
    ExecuteRun("socket://logger:4001", sink, LinkEnvironment{&remarked, &clock, nullptr}, {},
               Identity);
    const auto events = journal.Events();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 4),
              (std::vector<std::string>{"open", "post 40 3", "post 41 5", "clear"}));
    EXPECT_EQ(events.back(), "post 0 0");

    // A port that did not open has nothing to remark.
    Journal failedJournal;
    ScriptedPortIo failing(&failedJournal);
    failing.FailOpen();
    RemarkedOpener failingRemarked(failing);
    // This sink has no journal, so only the notification list is compared: the port-open failure
    // must be the only post.
    auto failedSink = std::make_shared<RecordingSink>();
    ExecuteRun("socket://logger:4001", failedSink,
               LinkEnvironment{&failingRemarked, &clock, nullptr}, {}, Identity);
    EXPECT_EQ(failedSink->Posted(),
              (std::vector<Notification>{{NotifyCode::Failure, ToInt(FailureCode::PortOpen)}}));
}

// Cancel before or while the port is being opened ends the run as a Cancel before the first
// wake frame does: failure 20 as the only notification, nothing on the wire, the port closed
// again if it was opened after all.
TEST(RunCancel, BeforeOrWhileOpeningEndsWithFailure20) {
    struct Case {
        const char* name;
        // true requests stop before ExecuteRun; false has the factory's open function request it
        // just before it opens io.
        bool cancelFirst; // else Cancel comes while the port is being opened
        int opens;
    };
    // "before" expects no open, so the factory function never reaches io.Open; "while" expects one
    // open and one matching close.
    for (const Case& c : {Case{"before", true, 0}, Case{"while", false, 1}}) {
        Journal journal;
        ScriptedPortIo io(&journal);
        FakeClock clock(&journal);
        auto sink = std::make_shared<RecordingSink>(&journal);
        std::stop_source cancel;
        // The second argument is passed empty; the stop is requested inside the open function, so
        // it is already set when io.Open receives the token.
        PortFactory ports(
            [&](const std::string& name, int32_t baud, std::stop_token stop, std::error_code& why) {
                cancel.request_stop();
                return io.Open(name, baud, std::move(stop), why);
            },
            {});
        if (c.cancelFirst)
            cancel.request_stop();
        const Notification returned =
            ExecuteRun("ttyUSB3", sink, LinkEnvironment{&ports, &clock, nullptr},
                       cancel.get_token(), Identity);
        const Notification cancelled{NotifyCode::Failure, ToInt(FailureCode::Cancelled)};
        EXPECT_EQ(returned, cancelled) << c.name;
        EXPECT_EQ(sink->Posted(), std::vector<Notification>{cancelled}) << c.name;
        EXPECT_EQ(io.Opens(), c.opens) << c.name;
        EXPECT_EQ(io.Closes(), c.opens) << c.name;
        EXPECT_TRUE(io.Writes().empty()) << c.name;
        EXPECT_TRUE(clock.Sleeps().empty()) << c.name;
        if (c.opens > 0) {
            // OpenedStop is the token io.Open received; it shows stopped because the stop was
            // requested just before that call.
            EXPECT_TRUE(io.OpenedStop().stop_requested()) << "the open is given the run's Cancel";
            EXPECT_LT(journal.LastIndexOf("close"), journal.LastIndexOf("post"));
        }
    }
}

// Records what crossed the wire.
class RecordingTap : public WireTap {
public:
    // Stores each crossing as direction (">" sent, "<" received), kind ("F" frame, "L" line) and
    // the bytes in hex, in the order they arrive.
    void OnWire(WireDirection direction, WireKind kind, const uint8_t* data,
                uint32_t count) noexcept override {
        seen.push_back(std::string(direction == WireDirection::Sent ? ">" : "<") +
                       (kind == WireKind::Frame ? "F " : "L ") + HexBytes(data, count));
    }
    std::vector<std::string> seen;
};

TEST(RunOrder, TapSeesEveryFrameAndLine) {
    ScriptedPortIo io;
    FakeClock clock;
    RecordingTap tap;
    // The corrupt frame is queued first, so the first command is answered badly and resent, and
    // the good frame answers the second try.
    io.QueueCorruptFrame(kIdentity);
    io.QueueFrame(kIdentity);
    // Queued for the line exchange that follows the command.
    io.QueueReply(std::string(":00000001FF"));
    ExecuteRun("ttyUSB0", nullptr, LinkEnvironment{&io, &clock, &tap}, {},
               [](Link& link, Progress& progress) {
                   Identity(link, progress);
                   link.ExchangeLine(":00000001FF", 0, true);
               });
    // The two wake frames are eight zero bytes each.
    const std::string zeros = HexBytes(std::vector<uint8_t>(8, 0));
    const std::string good = HexBytes(FrameWithCrc(kIdentity));
    auto bad = FrameWithCrc(kIdentity);
    // Rebuilds the corrupt reply the test expects from QueueCorruptFrame: the good frame with the
    // lowest bit of its last byte flipped.
    bad[7] ^= 1;
    EXPECT_EQ(tap.seen,
              (std::vector<std::string>{">F " + zeros, ">F " + zeros, ">F 81 00 00 00 00 00 00 AA",
                                        "<F " + HexBytes(bad), ">F 81 00 00 00 00 00 00 AA",
                                        "<F " + good, ">L 3A 30 30 30 30 30 30 30 31 46 46"}));
}

} // namespace
} // namespace klx::test

namespace klx::test {
namespace {

// A line that sends back what it gets (a loopback plug, a device server without a logger):
// the frame that went out comes back whole, with its valid CRC, and must not be taken for the
// logger's answer ("Class 0"); nothing answered, so the run ends as one without an answer, and
// says why first.
TEST(RunEcho, ALineThatEchoesIsNoAnswerAndIsNamed) {
    struct Case {
        const char* name;
        ScriptedPortIo::Responder responder;
        std::vector<Notification> posted;
    };
    // Copies back the bytes last written, up to the size of the read, as a loopback would.
    const auto echo = [](const std::vector<uint8_t>& written, uint32_t count) {
        return std::vector<uint8_t>(written.begin(),
                                    written.begin() + std::min<size_t>(count, written.size()));
    };
    // The wake frame's copy comes late and is read in place of the reply to the command.
    const auto lateWake = [](const std::vector<uint8_t>&, uint32_t count) {
        // Returns zero bytes of the requested length, the same as an echoed wake frame arriving in
        // place of the command's reply.
        return std::vector<uint8_t>(count, 0);
    };
    const auto answers = [](const std::vector<uint8_t>&, uint32_t) {
        return FrameWithCrc(kIdentity);
    };
    // Both echo cases must post LineEchoes before CommRestart; only the answering responder gets
    // past Command to the Class post.
    const std::vector<Case> cases{
        {"echo", echo, {{NotifyCode::LineEchoes, 0}, {NotifyCode::CommRestart, 0}}},
        {"late wake", lateWake, {{NotifyCode::LineEchoes, 0}, {NotifyCode::CommRestart, 0}}},
        {"logger", answers, {{NotifyCode::Class, 0x0666}, {NotifyCode::Success, 0}}},
    };
    for (const Case& c : cases) {
        ScriptedPortIo io;
        io.SetResponder(c.responder);
        FakeClock clock;
        auto sink = std::make_shared<RecordingSink>();
        ExecuteRun("socket://127.0.0.1:4001", sink, LinkEnvironment{&io, &clock, nullptr}, {},
                   [&](Link& link, Progress&) {
                       const Frame reply = link.Command(0x01);
                       // Builds the class value from reply bytes 2 (low) and 3 (high), the value
                       // the "logger" case expects.
                       sink->Post(NotifyCode::Class, reply[2] | reply[3] << 8);
                   });
        EXPECT_EQ(sink->Posted(), c.posted) << c.name;
    }
}

} // namespace
} // namespace klx::test
