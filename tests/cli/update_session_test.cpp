// The command-line tool's run control: outputs, automatic repeats and their bound, Ctrl+C, and
// exit statuses, against a modelled logger and a fake clock.

#include "cli/Console.h"
#include "cli/ExitStatus.h"
#include "cli/UpdateSession.h"

#include "app/RunController.h"

#include "app/NotificationTexts.h"
#include "firmware/Catalogue.h"
#include "protocol/Commands.h"
#include "tests/bootloader/UpdateFixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <stop_token>
#include <thread>

namespace klx::test {
namespace {

using ::testing::Contains;
using namespace std::chrono_literals;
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
    EXPECT_EQ(e[e.size() - 3], "R Update KLX56 V1.50 succesfully completed.");
    // What the logger reports after its restart, before the final text.
    EXPECT_EQ(e[e.size() - 2], "R KLX56 now reports V1.50");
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
        EchoEveryThirdRecordWrong();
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

// A run that does not succeed says once, after the final text, where it left the logger and
// what helps; one that never reached the bootloader, or restarted the logger and heard it
// again, says nothing of it. Where the logger stands is followed over the repeats of the update.
TEST_F(UpdateSession, SaysOnceWhereARunLeftTheLogger) {
    // Ctrl+C pressed during the pause of this length; the run's thread waits for the session
    // to have turned it into a Cancel, so the Cancel lands in that very pause.
    const auto ctrlCInPause = [this](int32_t pauseMs) {
        clock.OnSleepWithStop([this, pauseMs](int32_t ms, const std::stop_token& stop) {
            if (ms != pauseMs || interrupted)
                return;
            interrupted = true;
            const auto until = std::chrono::steady_clock::now() + 10s;
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(1ms);
        });
    };
    const std::string none;
    const struct {
        const char* what;
        std::function<void()> arrange;
        int32_t maxRestarts;
        int status;
        std::string remark;
    } cases[] = {
        {"success", [] {}, -1, 0, none},
        {"identity read only", [this] { settings.readInfoOnly = true; }, -1, 70,
         kWaitingInBootloaderText},
        {"no image matches", [this] { logger.print = 99; }, -1, 47, kNoImageFitsInBootloaderText},
        {"Cancel before the bootloader",
         [this] {
             logger.inBootloader = false;
             interrupted = true;
         },
         -1, 20, none},
        {"another model",
         [this] {
             logger.inBootloader = false;
             logger.appClass = 1234;
         },
         -1, 40, none},
        {"Ctrl+C in the pause for the restart", [&] { ctrlCInPause(2000); }, -1, 20,
         kRestartedUnconfirmedText},
        {"the bootloader again after the restart", [this] { logger.classAfterRestart = kClassBl3; },
         -1, 45, kImageDidNotStartText},
        {"another application after the restart", [this] { logger.classAfterRestart = 0x7000; }, -1,
         45, none},
        {"left in the bootloader, then no answer",
         [this] {
             // The first run loses the logger in the middle of programming; the repeat hears
             // nothing at all.
             logger.echo = [this](int k, const std::string& line) {
                 if (k == 0)
                     return line;
                 logger.silentBootIdentities = 1000;
                 return std::string();
             };
         },
         1, 30, kLastHeardInBootloaderText},
        {"Ctrl+C in the format",
         [&] {
             settings.format = true;
             ctrlCInPause(10);
         },
         -1, 20, kFormatIncompleteText},
        {"a block of the format never done",
         [this] {
             settings.format = true;
             logger.neverDoneBlock = kFormatBlockCount - 1;
         },
         -1, 60, kFormatIncompleteText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        logger = LoggerModel();
        settings = UpdateSettings();
        SetUp();
        clock.OnSleep([](int32_t) {});
        console = RecordingConsole();
        interrupted = false;
        c.arrange();
        EXPECT_EQ(Run(c.maxRestarts), c.status);
        int remarks = 0;
        for (const std::string& text :
             {std::string(kWaitingInBootloaderText), std::string(kLastHeardInBootloaderText),
              std::string(kNoImageFitsInBootloaderText), std::string(kImageDidNotStartText),
              std::string(kRestartedUnconfirmedText), std::string(kFormatIncompleteText)})
            remarks += console.Count("N " + text);
        EXPECT_EQ(remarks, c.remark.empty() ? 0 : 1);
        if (!c.remark.empty()) {
            ASSERT_FALSE(console.events.empty());
            EXPECT_EQ(console.events.back(), "N " + c.remark);
        }
    }
}

// After the restart the logger's own version is reported beside the image's; a version other
// than the image's is a warning, not a failure.
TEST_F(UpdateSession, ReportsTheVersionTheLoggerConfirms) {
    const struct {
        uint16_t version;
        std::vector<std::string> tail; // the events from the success report line on
    } cases[] = {
        {0x0132,
         {"R Update KLX56 V1.50 succesfully completed.", "R KLX56 now reports V1.50",
          "M Update KLX56 V1.50 succesfully completed."}},
        {0x0131,
         {"R Update KLX56 V1.50 succesfully completed.", "R KLX56 now reports V1.49",
          "M Update KLX56 V1.50 succesfully completed.",
          "N Warning: KLX56 reports V1.49, but the image programmed is V1.50."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        logger = LoggerModel();
        SetUp();
        console = RecordingConsole();
        logger.versionAfterRestart = c.version;
        EXPECT_EQ(Run(), cli::kExitOk);
        ASSERT_GE(console.events.size(), c.tail.size());
        EXPECT_EQ(
            std::vector<std::string>(console.events.end() - c.tail.size(), console.events.end()),
            c.tail);
    }
}

// A file for the other bootloader generation is refused before programming, with the reason
// as a report line before the final text.
TEST_F(UpdateSession, SaysWhyAFileForTheOtherGenerationIsRefused) {
    FirmwareHeader header = BoardHeader();
    header.bootloader = 2;
    UseFileImage(header, {DataRecord(0x128, 1), kEofLine});

    EXPECT_EQ(Run(), 47);

    EXPECT_TRUE(logger.programmed.empty());
    const auto& e = console.events;
    ASSERT_GE(e.size(), 4u);
    EXPECT_EQ(e[e.size() - 4],
              "R There is no update available or the logger has another update ID!");
    EXPECT_EQ(e[e.size() - 3], "R The file is for bootloader 2 (BL, BL2), but this logger's "
                               "bootloader is BL3.");
    EXPECT_EQ(e[e.size() - 2],
              "M There is no update available or the logger has another update ID!");
    EXPECT_EQ(e.back(), std::string("N ") + kNoImageFitsInBootloaderText);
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
