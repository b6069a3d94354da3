// The command-line tool's run control: outputs, automatic repeats and their bound, Ctrl+C, and
// exit statuses, against a modelled logger and a fake clock.

#include "cli/Console.h"
#include "cli/ExitStatus.h"
#include "cli/UpdateSession.h"

#include "app/RunController.h"

#include "app/NotificationTexts.h"
#include "firmware/Catalogue.h"
#include "tests/bootloader/UpdateFixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <new>

namespace klx::test {
namespace {

using ::testing::Contains;
using ::testing::Not;

class RecordingConsole : public cli::Console {
public:
    void Report(const std::string& text) override { events.push_back("R " + text); }
    void Progress(int32_t percent) override { progress.push_back(percent); }
    void Final(const std::string& text) override { events.push_back("M " + text); }
    void Beep() override { events.push_back("beep"); }
    void Note(const std::string& text) override { events.push_back("N " + text); }

    int Count(const std::string& event) const {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }

    std::vector<std::string> events;
    std::vector<int32_t> progress;
};

const std::string kStart = "R Start at serial port \"ttyTEST\"";

class UpdateSession : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        UseShortUpdateInBootloader();
    }

    int Run(int32_t maxRestarts = -1, PortOpener* io = nullptr) {
        session.port = "ttyTEST";
        session.update = settings;
        session.catalogue = std::make_shared<const Catalogue>(catalogue);
        session.env = LinkEnvironment{io ? io : &port, &clock, nullptr};
        session.maxRestarts = maxRestarts;
        return cli::RunUpdateSession(session, console, clock, interrupted);
    }

    cli::SessionSettings session;
    RecordingConsole console;
    std::atomic<bool> interrupted{false};
};

TEST_F(UpdateSession, SuccessShowsReportLinesAndTheFinalText) {
    EXPECT_EQ(Run(), cli::kExitOk);

    const auto& e = console.events;
    ASSERT_GE(e.size(), 3u);
    EXPECT_EQ(e.front(), kStart);
    EXPECT_EQ(e[e.size() - 2], "R Update KLX56 V1.50 succesfully completed.");
    EXPECT_EQ(e.back(), "M Update KLX56 V1.50 succesfully completed.");
    EXPECT_THAT(e, Contains("R Class 51202 [BL3]"));
    EXPECT_THAT(e, Contains("R Progress 33%"));
    ASSERT_FALSE(console.progress.empty());
    EXPECT_EQ(console.progress.front(), 0);
    EXPECT_EQ(console.progress.back(), 100);
    EXPECT_THAT(e, Not(Contains("beep")));
}

TEST_F(UpdateSession, ProgrammingErrorRepeatsAtOnceFromTheFirstRecord) {
    int echoes = 0;
    logger.echo = [&](int k, const std::string& line) {
        ++echoes;
        if (k == 1 && echoes == 2) {
            std::string e = line;
            std::swap(e[9], e[11]);
            std::swap(e[10], e[12]);
            return e;
        }
        return line;
    };

    EXPECT_EQ(Run(), cli::kExitOk);

    EXPECT_EQ(console.Count(kStart), 2);
    const auto& e = console.events;
    const auto repeat = std::find(e.begin(), e.end(), "R Repeat because programming error!");
    ASSERT_NE(repeat, e.end());
    EXPECT_EQ(*std::prev(repeat), "beep");
    EXPECT_EQ(*std::prev(repeat, 2), "R Aborted because programming error at line 1 !");
    EXPECT_EQ(*std::next(repeat), kStart);
    // No message box for the repeat, no pause before it.
    EXPECT_EQ(std::count_if(e.begin(), e.end(), [](auto& s) { return s[0] == 'M'; }), 1);
    EXPECT_THAT(clock.Sleeps(), Not(Contains(1500)));
    // The second run programmed the whole image again.
    EXPECT_EQ(logger.programmed.size(), 2u + 3u);
}

TEST_F(UpdateSession, CommunicationFailureWaits1500msAndRepeats) {
    logger.inBootloader = false;
    logger.silentBootIdentities = 5;

    EXPECT_EQ(Run(), cli::kExitOk);

    EXPECT_EQ(console.Count(kStart), 2);
    EXPECT_EQ(console.Count("R Repeat update because communication error!"), 1);
    EXPECT_THAT(clock.Sleeps(), Contains(1500));
}

struct BoundCase {
    const char* name;
    int32_t maxRestarts;
    bool communication; // else a programming error every time
    int expectedStatus;
    int expectedRuns;
};

class RepeatBound : public UpdateSession, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(RepeatBound, EndsWithTheFailureOnceTheRepeatsAreUsedUp) {
    const auto& c = GetParam();
    if (c.communication) {
        logger.blClass = kClassBl3;
        logger.silentBootIdentities = 1000;
    } else {
        // The model counts records over all runs; three per run.
        logger.echo = [](int k, const std::string& line) {
            std::string e = line;
            if (k % 3 == 0) {
                std::swap(e[9], e[11]);
                std::swap(e[10], e[12]);
            }
            return e;
        };
    }

    EXPECT_EQ(Run(c.maxRestarts), c.expectedStatus);
    EXPECT_EQ(console.Count(kStart), c.expectedRuns);
    // The tool says why it stopped, and ends with a final text that says what to do.
    EXPECT_EQ(console.Count("N no more automatic repeats (--max-restarts " +
                            std::to_string(c.maxRestarts) + ")"),
              1);
    EXPECT_EQ(console.Count(std::string("M ") +
                            (c.communication ? kNoAnswerHint : kRepeatedProgrammingErrorText)),
              1);
}

INSTANTIATE_TEST_SUITE_P(Cases, RepeatBound,
                         ::testing::Values(BoundCase{"CommNone", 0, true, 30, 1},
                                           BoundCase{"CommTwo", 2, true, 30, 3},
                                           BoundCase{"ProgrammingNone", 0, false, 44, 1},
                                           BoundCase{"ProgrammingOne", 1, false, 44, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateSession, CtrlCBeforeTheRunCancelsItAtTheFirstExchange) {
    interrupted = true;

    EXPECT_EQ(Run(), 20);

    ASSERT_FALSE(console.events.empty());
    EXPECT_EQ(console.events.back(), "M Process cancelled!");
    EXPECT_EQ(port.port.CountOf(PortCall::Write), 0);
    EXPECT_EQ(port.port.Opens(), port.port.Closes());
}

// A run that ends with the logger still in its bootloader says so once, after the final text;
// one that never reached the bootloader or restarted the logger does not.
TEST_F(UpdateSession, SaysOnceWhenTheLoggerIsLeftInItsBootloader) {
    const std::string waiting = std::string("N ") + kWaitingInBootloaderText;
    const struct {
        const char* what;
        std::function<void()> arrange;
        int status;
        bool waits;
    } cases[] = {
        {"success", [] {}, 0, false},
        {"identity read only", [this] { settings.readInfoOnly = true; }, 70, true},
        {"no image matches", [this] { logger.print = 99; }, 47, true},
        {"Cancel before the bootloader",
         [this] {
             logger.inBootloader = false;
             interrupted = true;
         },
         20, false},
        {"another model",
         [this] {
             logger.inBootloader = false;
             logger.appClass = 1234;
         },
         40, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        logger = LoggerModel();
        settings = UpdateSettings();
        SetUp();
        console = RecordingConsole();
        interrupted = false;
        c.arrange();
        EXPECT_EQ(Run(), c.status);
        EXPECT_EQ(console.Count(waiting), c.waits ? 1 : 0);
        if (c.waits) {
            ASSERT_FALSE(console.events.empty());
            EXPECT_EQ(console.events.back(), waiting);
        }
    }
}

TEST_F(UpdateSession, CtrlCDuringTheRepeatWaitHoldsForTheNewRun) {
    logger.inBootloader = false;
    logger.silentBootIdentities = 5;
    clock.OnSleep([&](int32_t ms) {
        if (ms == 1500)
            interrupted = true;
    });

    EXPECT_EQ(Run(), 20);

    EXPECT_EQ(console.Count(kStart), 2);
    ASSERT_FALSE(console.events.empty());
    EXPECT_EQ(console.events.back(), "M Process cancelled!");
}

// A port whose every call fails with something that is not a failure code.
class ThrowingPortIo : public PortOpener {
public:
    std::unique_ptr<Port> Open(const std::string&, int32_t, std::stop_token,
                               std::error_code&) override {
        throw std::bad_alloc();
    }
};

TEST_F(UpdateSession, UnexpectedFaultIsNeverSuccess) {
    ThrowingPortIo throwing;
    EXPECT_EQ(Run(-1, &throwing), cli::kExitFatal);
    ASSERT_FALSE(console.events.empty());
    EXPECT_EQ(console.events.back(), "M Fatal Exception has occurred!");
}

TEST(ExitStatus, FailureCodesPassThroughAndAnythingElseIsFatal) {
    for (int32_t code : {10, 11, 20, 30, 40, 42, 43, 44, 45, 46, 47, 60, 70})
        EXPECT_EQ(ExitStatusForFailure(FailureOf(code)), code);
    for (int32_t code : {0, 1, 2, 41, 99, -5})
        EXPECT_EQ(ExitStatusForFailure(FailureOf(code)), cli::kExitFatal) << code;
}

} // namespace
} // namespace klx::test
