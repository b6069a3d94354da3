// The main window's decisions without a toolkit: a recording view, and notifications handed to the
// model by the test.

#include "app/InternalMode.h"
#include "app/MainWindowModel.h"
#include "app/NotificationTexts.h"
#include "app/PortList.h"
#include "app/Questions.h"
#include "link/Clock.h"
#include "link/Failure.h"
#include "link/Notifications.h"
#include "tests/support/ScriptedPortIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace klx {
namespace {

// Pauses pass at once: the runs themselves end at once on a port that cannot be opened.
class InstantClock : public Clock {
public:
    // The duration and stop token are both ignored, and the time reads 0 at every call, so no
    // pause of a run ever takes time.
    void SleepMs(int32_t, const std::stop_token&) override {}
    int64_t NowMs() override { return 0; }
};

// What the runs themselves report is not handed on: the test alone decides what the model hears,
// as a window's event queue would hand it over.
class DroppingSink : public NotificationSink {
public:
    // Every code and value is dropped, so the model changes state only through the tests' own
    // Notify calls.
    void Post(NotifyCode, int32_t) noexcept override {}
};

// Each view call is recorded in a public field for the tests to inspect. Render keeps only the
// latest state. ShowPorts keeps every fill in order, so a test can compare the first fill with
// later ones.
class RecordingView : public MainWindowView {
public:
    void Render(const MainWindowState& s) override { state = s; }
    void ShowPorts(const PortBoxContent& c) override { ports.push_back(c); }
    void AddReportLine(const std::string& text) override { report.push_back(text); }
    void ClearReport() override { report.clear(); }
    // The question is recorded, and the preset answer is returned. It is true by default, so every
    // start is confirmed unless a test says no.
    bool Ask(const Question& q) override {
        questions.push_back(q);
        return answer;
    }
    void ShowMessage(const std::string&, const std::string& text) override {
        messages.push_back(text);
    }
    void Beep() override { ++beeps; }
    // Empty unless a test sets chosenFile.
    std::string ChooseFirmwareFile() override { return chosenFile; }
    void ShowOverview(const Catalogue&, int32_t slot) override { overviews.push_back(slot); }
    void StartRepeatTimer(int32_t ms) override { timerMs = ms; }
    // StartRepeatTimer stores its duration; stopping resets it to 0, so timerMs shows the last
    // timer asked for, or 0 if it was stopped.
    void StopRepeatTimer() override { timerMs = 0; }

    MainWindowState state;
    std::vector<PortBoxContent> ports;
    std::vector<std::string> report;
    std::vector<Question> questions;
    std::vector<std::string> messages;
    int beeps = 0;
    bool answer = true;
    std::string chosenFile;
    std::vector<int32_t> overviews;
    int32_t timerMs = 0;
};

// Builds the model and shows it, so the first render and the first port box fill already exist
// before a test acts. The arguments are the program name followed by extraArgs. The model is
// declared last, so it is destroyed before the view, the port and the clock it was handed.
struct ModelUnderTest {
    explicit ModelUnderTest(bool internal = false, std::vector<std::string> extraArgs = {},
                            const std::function<void(MainWindowModelSetup&)>& adjust = {}) {
        MainWindowModelSetup setup;
        setup.args = {"klx56-update"};
        setup.args.insert(setup.args.end(), extraArgs.begin(), extraArgs.end());
        setup.internalMode = internal;
        // The lambda captures this and reads systemPorts at each call, so a test can change the
        // list before OnPortsChanged.
        setup.listPorts = [this] { return systemPorts; };
        setup.sink = std::make_shared<DroppingSink>();
        // Every open fails, so a run started by the model ends at once without sending. Because
        // the sink drops its reports, the model hears of that end only through Notify.
        port.FailOpen();
        setup.env = {&port, &clock, nullptr};
        setup.portAccessDenied = [](const std::string&) { return false; };
        // adjust runs after all the defaults, so it can replace any of them, for example the sink
        // or the settings.
        if (adjust)
            adjust(setup);
        model = std::make_unique<MainWindowModel>(view, std::move(setup));
        model->Show();
    }

    // Stands in for the window's event queue handing the model one notification.
    void Notify(NotifyCode code, int32_t value) { model->OnNotification(code, value); }
    // Counts only report lines that equal the text exactly.
    int ReportCount(const std::string& line) const {
        return static_cast<int>(std::count(view.report.begin(), view.report.end(), line));
    }

    std::vector<std::string> systemPorts{"/dev/ttyUSB0", "/dev/ttyUSB1"};
    test::ScriptedPortIo port;
    InstantClock clock;
    RecordingView view;
    std::unique_ptr<MainWindowModel> model;
};

// What the controls of a state are: busy, update, cancel, port box, file functions enabled.
struct Controls {
    bool busy, update, cancel, portBox, fileEnabled, busyCursor;
};

// Copies the six flags in the same order as the Controls fields, so the aggregates in kIdle and
// kRunning line up with them.
Controls ControlsOf(const MainWindowState& s) {
    return {s.busy,           s.updateEnabled,        s.cancelShown,
            s.portBoxEnabled, s.fileFunctionsEnabled, s.busyCursor};
}

// Idle: update, port box and file functions enabled, cancel hidden, normal cursor. Running: the
// opposite of each.
constexpr Controls kIdle{false, true, false, true, true, false};
constexpr Controls kRunning{true, false, true, false, false, true};

// One row: an action on a fresh model, and the state the last Render must then show.
struct Transition {
    const char* name;
    std::function<void(ModelUnderTest&)> act;
    Controls controls;
    std::string status;
    int32_t progress;
    std::string barText;
};

class ModelTransitions : public ::testing::TestWithParam<Transition> {};

// Each parameter builds its own ModelUnderTest, so nothing carries over from one row to the next.
TEST_P(ModelTransitions, ControlsStatusAndBar) {
    const Transition& t = GetParam();
    ModelUnderTest m;
    t.act(m);
    const MainWindowState& s = m.view.state;
    const Controls c = ControlsOf(s);
    EXPECT_EQ(c.busy, t.controls.busy);
    EXPECT_EQ(c.update, t.controls.update);
    EXPECT_EQ(c.cancel, t.controls.cancel);
    EXPECT_EQ(c.portBox, t.controls.portBox);
    EXPECT_EQ(c.fileEnabled, t.controls.fileEnabled);
    EXPECT_EQ(c.busyCursor, t.controls.busyCursor);
    EXPECT_EQ(s.status, t.status);
    EXPECT_EQ(s.progress, t.progress);
    EXPECT_EQ(s.barText, t.barText);
}

// Clicks Update with the second system port. The view's default yes confirms the question.
void Start(ModelUnderTest& m) {
    m.model->OnUpdateClicked("/dev/ttyUSB1");
}

const std::string kStarted = "Start at serial port \"/dev/ttyUSB1\"";

INSTANTIATE_TEST_SUITE_P(
    States, ModelTransitions,
    ::testing::Values(Transition{"Initial", [](ModelUnderTest&) {}, kIdle, "", 0, ""},
                      Transition{"UpdateConfirmed", Start, kRunning, kStarted, 0, ""},
                      Transition{"UpdateDeclined",
                                 [](ModelUnderTest& m) {
                                     // Saying no to the question leaves the model idle, with
                                     // nothing shown.
                                     m.view.answer = false;
                                     Start(m);
                                 },
                                 kIdle, "", 0, ""},
                      Transition{"Progress",
                                 [](ModelUnderTest& m) {
                                     Start(m);
                                     m.Notify(NotifyCode::Progress, 37);
                                 },
                                 kRunning, kStarted, 37, ""},
                      Transition{"PauseBeforeRepeatStaysBusy",
                                 [](ModelUnderTest& m) {
                                     Start(m);
                                     m.Notify(NotifyCode::Progress, 12);
                                     // The pause before a repeat keeps the window running.
                                     // Progress stays at 12, and the status shows the repeat text.
                                     m.Notify(NotifyCode::CommRestart, 0);
                                 },
                                 kRunning, "Repeat update because communication error!", 12, ""},
                      Transition{"RepeatStartsAfresh",
                                 [](ModelUnderTest& m) {
                                     Start(m);
                                     m.Notify(NotifyCode::Progress, 12);
                                     m.Notify(NotifyCode::CommRestart, 0);
                                     // This stands for the front end's timer firing. The repeat
                                     // starts over, with progress 0 and the start status again.
                                     m.model->OnRepeatPauseElapsed();
                                 },
                                 kRunning, kStarted, 0, ""},
                      Transition{"Cancelled",
                                 [](ModelUnderTest& m) {
                                     Start(m);
                                     m.Notify(NotifyCode::Progress, 40);
                                     m.model->OnCancelClicked();
                                     // After the Cancelled failure comes, the model is idle.
                                     // Progress keeps the 40 reached, and the bar reads
                                     // "Cancelled".
                                     m.Notify(NotifyCode::Failure, ToInt(FailureCode::Cancelled));
                                 },
                                 kIdle, "Process cancelled!", 40, "Cancelled"},
                      Transition{"CancelledThenStartedAgain",
                                 [](ModelUnderTest& m) {
                                     Start(m);
                                     m.Notify(NotifyCode::Failure, ToInt(FailureCode::Cancelled));
                                     // A start after a cancel begins a fresh run: progress 0 and
                                     // an empty bar.
                                     Start(m);
                                 },
                                 kRunning, kStarted, 0, ""}),
    [](const ::testing::TestParamInfo<Transition>& info) { return std::string(info.param.name); });

TEST(MainWindowModel, StatusOfTheStartAndTheCancelTexts) {
    ModelUnderTest m;
    Start(m);
    m.Notify(NotifyCode::Failure, ToInt(FailureCode::Cancelled));
    // The expected status is taken from DescribeNotification, using the same code, port and an
    // empty catalogue, so the test follows that text instead of copying it.
    const NotificationOutcome expected = DescribeNotification(
        NotifyCode::Failure, ToInt(FailureCode::Cancelled), "/dev/ttyUSB1", Catalogue(), kNoSlot);
    ASSERT_TRUE(expected.status.has_value());
    EXPECT_EQ(m.view.state.status, *expected.status);
    EXPECT_EQ(m.view.state.applicationTitle, kAppTitle);
}

TEST(MainWindowModel, ControlsOfTheUserLevels) {
    struct Row {
        bool internal;
        std::vector<std::string> args;
        bool readInfoOnly, fileFunctions;
        std::string status;
    };
    // Read-info-only is shown only in internal mode. File functions need both internal mode and
    // "f:+". "mf:+" in internal mode shows no file functions and sets the status to "F".
    const std::vector<Row> rows = {
        {false, {}, false, false, ""},      {false, {"f:+"}, false, false, ""},
        {true, {}, true, false, ""},        {true, {"f:+"}, true, true, ""},
        {true, {"mf:+"}, true, false, "F"},
    };
    for (const Row& row : rows) {
        ModelUnderTest m(row.internal, row.args);
        SCOPED_TRACE(::testing::PrintToString(row.args) + (row.internal ? " internal" : ""));
        EXPECT_EQ(m.view.state.readInfoOnlyShown, row.readInfoOnly);
        EXPECT_EQ(m.view.state.fileFunctionsShown, row.fileFunctions);
        EXPECT_EQ(m.view.state.status, row.status);
    }
}

TEST(MainWindowModel, QuestionsAndTheirDefaultAnswer) {
    struct Row {
        bool internal;
        std::vector<std::string> args;
        std::optional<std::string> question;
        bool noIsDefault;
    };
    // A normal user gets the update question. Internal mode without arguments asks nothing. "mf:+"
    // asks in both modes, with No as the default.
    const std::vector<Row> rows = {
        {false, {}, UpdateQuestion(false, UserLevel::Normal), false},
        {true, {}, std::nullopt, false},
        // Yes would go on to erase the measurements.
        {true, {"mf:+"}, UpdateQuestion(true, UserLevel::Internal), true},
        {false, {"mf:+"}, UpdateQuestion(true, UserLevel::Normal), true},
    };
    for (const Row& row : rows) {
        ModelUnderTest m(row.internal, row.args);
        SCOPED_TRACE(::testing::PrintToString(row.args) + (row.internal ? " internal" : ""));
        Start(m);
        if (!row.question) {
            EXPECT_TRUE(m.view.questions.empty());
            continue;
        }
        ASSERT_EQ(m.view.questions.size(), 1u);
        EXPECT_EQ(m.view.questions[0].text, *row.question);
        EXPECT_EQ(m.view.questions[0].noIsDefault, row.noIsDefault);
    }
}

// While idle, MayClose returns true without a question. During a run it asks the close question,
// with No as the default, and returns the answer. A refusal leaves the run going.
TEST(MainWindowModel, ClosingAsksOnlyDuringARunAndWaitsForIt) {
    ModelUnderTest m;
    EXPECT_TRUE(m.model->MayClose());
    EXPECT_TRUE(m.view.questions.empty());
    Start(m);
    m.view.questions.clear();
    m.view.answer = false;
    EXPECT_FALSE(m.model->MayClose());
    ASSERT_EQ(m.view.questions.size(), 1u);
    EXPECT_EQ(m.view.questions[0].text, kCloseDuringRunQuestion);
    EXPECT_TRUE(m.view.questions[0].noIsDefault);
    EXPECT_TRUE(m.model->IsBusy());

    m.view.answer = true;
    EXPECT_TRUE(m.model->MayClose());
    m.model->Closing();
    // The run has ended; what it still reports is not shown.
    const size_t lines = m.view.report.size();
    m.Notify(NotifyCode::Failure, ToInt(FailureCode::Cancelled));
    EXPECT_EQ(m.view.report.size(), lines);
}

TEST(MainWindowModel, HintsAreGivenOnce) {
    ModelUnderTest m;
    Start(m);
    // Each repeat starts the view's timer at kCommRestartWaitMs, and the elapsed callback clears
    // the pending pause. Counted lines: one start line, plus one per repeat, makes 1 + (N + 2) = N
    // + 3. The hint appears once, even though the count passes its threshold by 2.
    for (int32_t repeat = 1; repeat <= kNoAnswerHintAfterRepeats + 2; ++repeat) {
        m.Notify(NotifyCode::CommRestart, 0);
        EXPECT_EQ(m.view.timerMs, kCommRestartWaitMs);
        EXPECT_TRUE(m.model->RepeatPausePending());
        m.model->OnRepeatPauseElapsed();
        EXPECT_FALSE(m.model->RepeatPausePending());
    }
    EXPECT_EQ(m.ReportCount(kNoAnswerHint), 1);
    EXPECT_EQ(m.ReportCount(kStarted), kNoAnswerHintAfterRepeats + 3);
}

TEST(MainWindowModel, PortBoxKeepsWhatTheUserTyped) {
    ModelUnderTest m;
    // The first Show fills the box once, choosing index 0, and does not open the list.
    ASSERT_EQ(m.view.ports.size(), 1u);
    EXPECT_EQ(m.view.ports[0].chosen, 0);
    EXPECT_FALSE(m.view.ports[0].reopenList);

    m.systemPorts = {"/dev/ttyUSB1", "/dev/ttyACM0"};
    // The typed text is not in the new list, so nothing is chosen (-1). The text is kept, and the
    // list is opened again.
    m.model->OnPortsChanged("/dev/ttyS9");
    ASSERT_EQ(m.view.ports.size(), 2u);
    EXPECT_EQ(m.view.ports[1].ports, m.systemPorts);
    EXPECT_EQ(m.view.ports[1].chosen, -1);
    EXPECT_EQ(m.view.ports[1].text, "/dev/ttyS9");
    EXPECT_TRUE(m.view.ports[1].reopenList);

    // While a run goes the list is refilled but not opened under the user's hands.
    Start(m);
    m.model->OnPortsChanged("/dev/ttyUSB1");
    EXPECT_FALSE(m.view.ports.back().reopenList);
}

TEST(MainWindowModel, AFileThatCannotBeLoadedStartsNothing) {
    ModelUnderTest m(true, {"f:+"});
    m.view.chosenFile = "/nonexistent/firmware.klx";
    // The file named by the view cannot be read. The message starts with the file's name and
    // reason, and the status repeats the same text.
    m.model->OnFileClicked("/dev/ttyUSB1");
    EXPECT_FALSE(m.model->IsBusy());
    ASSERT_EQ(m.view.messages.size(), 1u);
    EXPECT_EQ(
        m.view.messages[0].rfind("Firmware file \"/nonexistent/firmware.klx\" cannot be read", 0),
        0u);
    EXPECT_EQ(m.view.state.status, m.view.messages[0]);
    // Nothing was started: no run tried the port.
    EXPECT_EQ(m.port.Opens(), 0);
}

// The user's settings in memory; a write may be refused.
class MemorySettings : public UserSettings {
public:
    // Settings kept in memory. A key that was never set reads as nullopt.
    std::optional<std::string> Value(const std::string& key) const override {
        const auto it = values.find(key);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    }
    // Every attempt is counted, refused ones included. A non-zero refuse code is returned without
    // storing anything; a default error_code is zero, so writes succeed unless a test sets it.
    std::error_code SetValue(const std::string& key, const std::string& value) override {
        ++writes;
        if (refuse)
            return std::make_error_code(std::errc::read_only_file_system);
        values[key] = value;
        return {};
    }
    std::map<std::string, std::string> values;
    std::error_code refuse;
    int writes = 0;
};

// A network port typed into the box is the run's port, stays in the box when the list is
// refilled, and once an update on it could open it, it is offered after the system's ports at
// the next start, newest first.
TEST(MainWindowModelRecentPorts, ANetworkPortThatOpenedIsOfferedAfterTheSystemPorts) {
    // Only a network port is kept, and only after a success or after a failure that came once the
    // port was open (ClassAfterRestart). A failed open, a cancel, or a local device path writes
    // nothing and shows no new box fill.
    const std::string kTyped = "socket://10.0.0.7:4001";
    const struct {
        const char* what;
        std::string port;
        NotifyCode code;
        int32_t value;
        bool kept;
    } cases[] = {
        {"updated", kTyped, NotifyCode::Success, 0, true},
        {"failed once it was open", kTyped, NotifyCode::Failure,
         ToInt(FailureCode::ClassAfterRestart), true},
        {"could not be opened", kTyped, NotifyCode::Failure, ToInt(FailureCode::PortOpen), false},
        {"cancelled", kTyped, NotifyCode::Failure, ToInt(FailureCode::Cancelled), false},
        {"a local port", "/dev/ttyS4", NotifyCode::Success, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySettings settings;
        // The stored list is space-separated. The entry that is not a URL is left out of the
        // offered ports, and out of the list that is written back later.
        settings.values[kRecentPortsKey] = "rfc2217://bench-2:2217 not-a-url socket://h:1";
        ModelUnderTest m(false, {},
                         [&](MainWindowModelSetup& setup) { setup.settings = &settings; });
        const std::vector<std::string> before{"/dev/ttyUSB0", "/dev/ttyUSB1",
                                              "rfc2217://bench-2:2217", "socket://h:1"};
        ASSERT_EQ(m.view.ports.size(), 1u);
        EXPECT_EQ(m.view.ports[0].ports, before);

        // A refill while the URL is being typed keeps it.
        m.systemPorts = {"/dev/ttyUSB1"};
        // The refill takes the typed text from the box. The recent ports still follow the smaller
        // system list.
        m.model->OnPortsChanged(c.port);
        EXPECT_EQ(
            m.view.ports.back().ports,
            (std::vector<std::string>{"/dev/ttyUSB1", "rfc2217://bench-2:2217", "socket://h:1"}));
        EXPECT_EQ(m.view.ports.back().chosen, -1);
        EXPECT_EQ(m.view.ports.back().text, c.port);

        m.model->OnUpdateClicked(c.port);
        EXPECT_EQ(m.model->Port(), c.port);
        const size_t shown = m.view.ports.size();
        m.Notify(c.code, c.value);
        EXPECT_FALSE(m.model->IsBusy());
        if (!c.kept) {
            EXPECT_EQ(settings.writes, 0);
            EXPECT_EQ(m.view.ports.size(), shown);
            continue;
        }
        // The new port goes first, and the older valid entries follow in their stored order.
        EXPECT_EQ(settings.values[kRecentPortsKey],
                  kTyped + " rfc2217://bench-2:2217 socket://h:1");
        ASSERT_EQ(m.view.ports.size(), shown + 1);
        const PortBoxContent& now = m.view.ports.back();
        EXPECT_EQ(now.ports, (std::vector<std::string>{"/dev/ttyUSB1", kTyped,
                                                       "rfc2217://bench-2:2217", "socket://h:1"}));
        // Index 1 is the kept port, just after the one system port. The fill after a run does not
        // open the list.
        EXPECT_EQ(now.chosen, 1);
        EXPECT_FALSE(now.reopenList);
        // The same port again changes nothing.
        m.model->OnUpdateClicked(kTyped);
        m.Notify(NotifyCode::Success, 0);
        EXPECT_EQ(settings.writes, 1);
    }
}

TEST(MainWindowModelRecentPorts, ASettingThatCannotBeWrittenIsReported) {
    MemorySettings settings;
    settings.refuse = std::make_error_code(std::errc::read_only_file_system);
    ModelUnderTest m(false, {}, [&](MainWindowModelSetup& setup) { setup.settings = &settings; });
    // The write is refused. The report gets one line with the error's own message, and the port
    // stays offered in memory.
    m.model->OnUpdateClicked("socket://h:1");
    m.Notify(NotifyCode::Success, 0);
    EXPECT_EQ(m.ReportCount("The recent ports cannot be kept in the user settings: " +
                            settings.refuse.message() + "."),
              1);
    // Still offered for as long as the window is open.
    EXPECT_EQ(m.view.ports.back().ports.back(), "socket://h:1");
}

// The window's run log: one line per finished update, its repeats included, timed by the
// window's wall clock; a log that cannot be opened keeps the update from starting.
TEST(MainWindowModelRunLog, OneLinePerUpdateAndNoStartWithoutTheLog) {
    // A random suffix gives each test run its own folder. The folder is removed at the end.
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("klx-window-log-" + std::to_string(std::random_device()())))
                                .string();
    std::filesystem::create_directories(dir);
    const std::string log = dir + "/runs.log";
    int ticks = 0;
    // Each read of the wall clock takes the next second from ticks. This lets the log's times show
    // which clock reads belong to which update.
    auto withLog = [&](const std::string& path) {
        return [&, path](MainWindowModelSetup& setup) {
            setup.runLog = path;
            setup.runLogFacts = {"klx56-update", "1.0", "bench-pc", "", ""};
            setup.wallClock = [&ticks] { return LocalDateTime{2026, 12, 17, 13, 5, ticks++, 60}; };
        };
    };

    {
        // The model lives only inside the block, so the log is read after the model has been
        // destroyed.
        ModelUnderTest m(false, {}, withLog(log));
        Start(m);
        m.Notify(NotifyCode::CommRestart, 0);
        m.model->OnRepeatPauseElapsed();
        m.Notify(NotifyCode::Failure, ToInt(FailureCode::Cancelled));
        Start(m);
        m.Notify(NotifyCode::Failure, ToInt(FailureCode::Cancelled));
        // No message may mention the run log while it can be written.
        for (const std::string& message : m.view.messages)
            EXPECT_EQ(message.find("run log"), std::string::npos) << message;
    }
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    // The repeat belongs to the first update: it started at the first tick, ended at the second.
    EXPECT_NE(lines[0].find("\"code\":20,"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"repeats\":1,"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"started\":\"2026-12-17T13:05:00+01:00\","
                            "\"ended\":\"2026-12-17T13:05:01+01:00\",\"program\":\"klx56-update\""),
              std::string::npos)
        << lines[0];
    // The second update's start is the third clock read. Only the starts and ends of updates read
    // the clock.
    EXPECT_NE(lines[1].find("\"started\":\"2026-12-17T13:05:02+01:00\""), std::string::npos);
    // Windows removes no file that is still open.
    in.close();

    // The folder does not exist, so the log cannot be opened.
    const std::string missing = dir + "/no-folder/runs.log";
    ModelUnderTest refused(false, {}, withLog(missing));
    Start(refused);
    EXPECT_FALSE(refused.view.state.busy);
    // The reason is the system's own words, which differ from one system to the next.
    ASSERT_EQ(refused.view.messages.size(), 1u);
    const std::string& message = refused.view.messages.front();
    const std::string head = "The run log \"" + missing + "\" cannot be written: ";
    const std::string tail = ". Nothing was sent.";
    EXPECT_EQ(message.rfind(head, 0), 0u) << message;
    // The message must be longer than the head and tail together, so the system's reason between
    // them is not empty.
    EXPECT_GT(message.size(), head.size() + tail.size()) << message;
    // std::min keeps substr in range if the message is shorter than the tail.
    EXPECT_EQ(message.substr(message.size() - std::min(message.size(), tail.size())), tail)
        << message;
#ifndef _WIN32
    EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
#endif
    // The run controller was never started.
    EXPECT_FALSE(refused.model->Controller().Busy());
    std::filesystem::remove_all(dir);
}

// The window's trace and run log are two files: one named for both is refused before anything is
// opened or sent.
TEST(MainWindowModelRunLog, TheTraceAndTheRunLogAreTwoFiles) {
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("klx-window-four-" + std::to_string(std::random_device()())))
                                .string();
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/runs.log";
    // Both settings name the same path.
    ModelUnderTest m(true, {}, [&](MainWindowModelSetup& setup) {
        setup.runLog = path;
        setup.traceFile = path;
        setup.runLogFacts = {"klx56-update", "1.0", "bench-pc", "", ""};
    });
    Start(m);
    EXPECT_FALSE(m.view.state.busy);
    ASSERT_EQ(m.view.messages.size(), 1u);
    EXPECT_NE(m.view.messages.front().find("the run log \"" + path + "\" is the trace file"),
              std::string::npos)
        << m.view.messages.front();
    // Refused before anything ran: the port was never opened, and the file was never created.
    EXPECT_EQ(m.port.Opens(), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    std::filesystem::remove_all(dir);
}

// The technician's trace: each update of the window appended to the file under its heading, with
// the control events of its runs beside the data; a trace that cannot be opened keeps the update
// from starting. Only the internal mode takes the setting.
TEST(MainWindowModelTrace, EachUpdateIsTracedAndNoStartWithoutTheTrace) {
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("klx-window-trace-" + std::to_string(std::random_device()())))
                                .string();
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/window.trace";
    // Internal mode is used here, because only that mode takes the trace.
    auto withTrace = [](const std::string& file) {
        return [file](MainWindowModelSetup& setup) {
            setup.traceFile = file;
            setup.runLogFacts = {"klx56-update", "1.0", "bench-pc", "", ""};
        };
    };
    auto read = [&] {
        std::ifstream in(path);
        return std::string{std::istreambuf_iterator<char>(in), {}};
    };
    {
        ModelUnderTest m(true, {}, withTrace(path));
        Start(m);
        // The run reports on its own thread; the window hears of its end only from the test.
        for (int waited = 0; read().find(" ! open ") == std::string::npos && waited < 5000;
             waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // This hands over the run's end, as the window's queue would.
        m.Notify(NotifyCode::Failure, ToInt(FailureCode::PortOpen));
        EXPECT_TRUE(m.view.messages.empty() ||
                    m.view.messages.front().find("trace") == std::string::npos);
    }
    // The heading takes any date and time. The reason only has to be non-empty text without
    // quotes, because it is the system's own words.
    EXPECT_TRUE(std::regex_match(
        read(), std::regex("==== [-0-9]{10} [:0-9]{8} klx56-update 1\\.0, port /dev/ttyUSB1 ====\n"
                           "    0\\.000 ! open name=\"/dev/ttyUSB1\" ms=0 result=failed "
                           "reason=\"[^\"]+\"\n")))
        << read();

    // A directory as the trace file is refused with this exact message, and the port is not
    // opened.
    ModelUnderTest refused(true, {}, withTrace(dir));
    Start(refused);
    EXPECT_FALSE(refused.view.state.busy);
    EXPECT_EQ(
        refused.view.messages,
        std::vector<std::string>{"The trace file \"" + dir +
                                 "\" cannot be written: it is a directory. Nothing was sent."});
    EXPECT_EQ(refused.port.Opens(), 0);
    std::filesystem::remove_all(dir);

    MemorySettings settings;
    settings.values["traceFile"] = path;
    // The traceFile key is ignored until "intern" holds InternalModeAccessValue() as decimal text.
    EXPECT_EQ(TraceFileSetting(settings), "");
    settings.values["intern"] = std::to_string(InternalModeAccessValue());
    EXPECT_EQ(TraceFileSetting(settings), path);
}

} // namespace
} // namespace klx

namespace klx {
namespace {

// Waits for the port check's notification as the window's event queue would carry it.
class CheckDoneSink : public NotificationSink {
public:
    // Once a PortCheckDone has come, done_ stays true whatever comes after. Waiters are woken at
    // every post.
    void Post(NotifyCode code, int32_t) noexcept override {
        std::lock_guard lock(mutex_);
        done_ = done_ || code == NotifyCode::PortCheckDone;
        cv_.notify_all();
    }
    // The wait is bounded at 10 s and returns false on timeout, so the assertion fails instead of
    // hanging.
    bool Wait() {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
};

// Check port: off the window's thread, its findings in the report once the notification comes
// back; without a port, or during an update, it says why it does not start.
TEST(MainWindowModelCheck, FindingsGoToTheReportWhenTheCheckHasEnded) {
    auto sink = std::make_shared<CheckDoneSink>();
    ModelUnderTest m(true, {}, [&](MainWindowModelSetup& setup) { setup.sink = sink; });

    // With no port, only a message is shown, and no check starts.
    m.model->OnCheckPortClicked("");
    EXPECT_EQ(m.view.messages, std::vector<std::string>{"Choose the port to check first."});

    m.model->OnCheckPortClicked("socket://127.0.0.1:9");
    EXPECT_EQ(m.view.report.back(), "Checking port socket://127.0.0.1:9 ...");
    // Waits for the check's own thread to finish. Its findings reach the report only when the test
    // hands over the notification.
    ASSERT_TRUE(sink->Wait());
    m.Notify(NotifyCode::PortCheckDone, 0);
    const auto heading = std::find(m.view.report.begin(), m.view.report.end(),
                                   "Check of port socket://127.0.0.1:9: something is wrong");
    ASSERT_NE(heading, m.view.report.end()) << testing::PrintToString(m.view.report);
    ASSERT_NE(heading + 1, m.view.report.end());
    EXPECT_EQ((heading + 1)->rfind("failure  connection: the port cannot be opened", 0), 0u)
        << *(heading + 1);
    // Handed over once: a second notification adds nothing.
    const size_t lines = m.view.report.size();
    m.Notify(NotifyCode::PortCheckDone, 0);
    EXPECT_EQ(m.view.report.size(), lines);
    // The check leaves the window as it was: idle.
    EXPECT_FALSE(m.model->IsBusy());
}

} // namespace
} // namespace klx
