// The control events of the link and of a whole run, against a scripted port and a fake clock:
// what is reported, in which order, and stamped with the milliseconds since the run began.

#include "link/Failure.h"
#include "link/Link.h"
#include "link/PortError.h"
#include "link/Run.h"
#include "tests/support/ControlRecorder.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ScriptedPortIo.h"

#include <gtest/gtest.h>

namespace klx::test {
namespace {

const std::array<uint8_t, 7> kIdentity = {0x01, 0x00, 0x66, 0x06, 0x01, 0x02, 0x00};

// An opener whose open takes a while on the fake clock, and whose port reports what it set up,
// as the system's ports do; the events go through whatever wraps it.
class SlowReportingOpener : public PortOpener {
public:
    SlowReportingOpener(ScriptedPortIo& inner, FakeClock& clock, int64_t openMs)
        : inner_(inner), clock_(clock), openMs_(openMs) {}

    std::unique_ptr<Port> Open(const std::string& name, int32_t baud, std::stop_token stop,
                               std::error_code& why) override {
        return OpenReporting(name, baud, std::move(stop), PortEvents(), why);
    }
    std::unique_ptr<Port> OpenReporting(const std::string& name, int32_t baud, std::stop_token stop,
                                        const PortEvents& events, std::error_code& why) override {
        clock_.Advance(openMs_);
        std::unique_ptr<Port> port = inner_.Open(name, baud, std::move(stop), why);
        if (port)
            events.Report(LineSettingsEvent{baud, 8, 'N', 1});
        return port;
    }

private:
    ScriptedPortIo& inner_;
    FakeClock& clock_;
    int64_t openMs_;
};

class LinkEvents : public ::testing::Test {
protected:
    LinkEvents() { clock.Advance(50000); } // the clock's zero is not the run's

    ScriptedPortIo io;
    FakeClock clock;
    ControlRecorder recorder;
    SlowReportingOpener opener{io, clock, 7};
};

// An open that takes 7 ms, a reply that does not come (the read meets its deadline, the link
// pauses and tries again), a reply, a port that hangs up under the next read, the close.
TEST_F(LinkEvents, EachStepIsReportedAtItsTimeSinceTheRunBegan) {
    const std::error_code hungUp = PortError::HungUp;
    io.QueueSilence();
    io.QueueFrame(kIdentity);
    io.FailCall(PortCall::Read, 3, hungUp);
    {
        Link link(opener, clock, nullptr, {}, PortEvents(&recorder, clock));
        ASSERT_TRUE(link.Open("ttyUSB3"));
        EXPECT_NO_THROW(link.Command(0x81));
        EXPECT_THROW(link.Command(0x81), RunFailure);
    }
    const std::vector<StampedEvent> expected = {
        {7, LineSettingsEvent{9600, 8, 'N', 1}},      {7, OpenEvent{"ttyUSB3", 7, {}}},
        {7, DeadlineEvent{DeadlineCall::Read, 8, 0}}, {7, RetryEvent{2, 100}},
        {107, ConnectionLostEvent{hungUp}},           {107, CloseEvent{}},
    };
    EXPECT_EQ(recorder.Events(), expected);
}

TEST_F(LinkEvents, ShortWritesAndAFailedOpenAreReportedAsSuch) {
    const std::error_code missing = std::make_error_code(std::errc::no_such_device);
    io.FailOpen(missing);
    Link failing(opener, clock, nullptr, {}, PortEvents(&recorder, clock));
    EXPECT_FALSE(failing.Open("ttyUSB9"));
    failing.Close();
    // Nothing was open, so nothing is closed.
    EXPECT_EQ(recorder.Events(),
              (std::vector<StampedEvent>{{7, OpenEvent{"ttyUSB9", 7, missing}}}));

    ScriptedPortIo shortIo;
    shortIo.ShortWrite(1, 3);
    ControlRecorder shortRecorder;
    Link link(shortIo, clock, nullptr, {}, PortEvents(&shortRecorder, clock));
    ASSERT_TRUE(link.Open("ttyUSB3"));
    // A record line that does not go out whole ends the exchange; the trace says how much went.
    EXPECT_THROW(link.TryLine(":0100000520DA", 0), RunFailure);
    EXPECT_EQ(shortRecorder.Of<DeadlineEvent>(),
              (std::vector<DeadlineEvent>{{DeadlineCall::Write, 13, 3}}));
}

// The run's environment carries the tap to the link and, through the run's own wrapper of the
// opener, to the port; the run's time begins when the run does.
TEST_F(LinkEvents, ARunPassesItsTapToThePortItOpens) {
    io.QueueFrame(kIdentity);
    const Notification final =
        ExecuteRun("ttyUSB3", nullptr, LinkEnvironment{&opener, &clock, nullptr, &recorder}, {},
                   [](Link& link, Progress&) { link.Command(0x81); });
    EXPECT_EQ(final.code, NotifyCode::Success);
    const std::vector<StampedEvent> events = recorder.Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], (StampedEvent{7, LineSettingsEvent{9600, 8, 'N', 1}}));
    EXPECT_EQ(events[1], (StampedEvent{7, OpenEvent{"ttyUSB3", 7, {}}}));
    // The two wake frames' pauses, then the identity exchange and the close.
    EXPECT_EQ(events.back(), (StampedEvent{207, CloseEvent{}}));
}

TEST(PortEventsWithoutTap, ReportNothingAndReadNoClock) {
    const PortEvents none;
    EXPECT_FALSE(none.On());
    EXPECT_EQ(none.NowMs(), 0);
    none.Report(PurgeEvent{3}); // goes nowhere

    FakeClock clock;
    const PortEvents alsoNone(nullptr, clock);
    EXPECT_FALSE(alsoNone.On());
}

} // namespace
} // namespace klx::test
