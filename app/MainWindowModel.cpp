#include "app/MainWindowModel.h"

#include "app/FourFiles.h"
#include "app/NotificationTexts.h"
#include "app/PortList.h"
#include "app/Questions.h"
#include "app/ShownText.h"
#include "link/Failure.h"
#include "link/PortFactory.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

namespace klx {

namespace {

// The window's runs: no bound on the repeats, a Cancel carried only into the repeat after a
// communication failure, the no-answer hint after the third repeat, and the reason of a port
// failure forgotten at every start.
LaneSetup WindowLane(const MainWindowModelSetup& setup, TraceRelay& trace) {
    LaneSetup lane;
    lane.env = setup.env;
    if (!setup.traceFile.empty()) {
        lane.env.tap = &trace;
        lane.env.control = &trace;
    }
    lane.maxRepeats = -1;
    lane.cancelHoldsForRepeats = false;
    lane.hints = PresenterOptions::Hints::Window;
    lane.forgetPortReasonAtEachRun = true;
    return lane;
}

Clock& LaneClock(const LinkEnvironment& env) {
    return env.clock ? *env.clock : SystemClock();
}

} // namespace

MainWindowModel::MainWindowModel(MainWindowView& view, MainWindowModelSetup setup)
    : view_(view), setup_(std::move(setup)),
      lane_(WindowLane(setup_, traceRelay_), setup_.sink, LaneClock(setup_.env)) {
    options_ = ParseStartupOptions(setup_.internalMode, setup_.args);
    state_.readInfoOnlyShown = setup_.internalMode;
    state_.fileFunctionsShown = options_.userLevel == UserLevel::InternalFiles;
    state_.status = options_.update.format ? "F" : "";
    state_.applicationTitle = kAppTitle;
    if (setup_.settings)
        recentPorts_ = ParseRecentPorts(setup_.settings->Value(kRecentPortsKey).value_or(""));
}

MainWindowModel::~MainWindowModel() = default;

template <class Handler> void MainWindowModel::Guarded(Handler&& handler) {
    // Nothing may reach the view's event loop: an unexpected failure is shown and the window
    // goes on.
    try {
        handler();
    } catch (const std::exception& e) {
        ShowMessage(e.what());
    } catch (...) {
        ShowMessage("Fatal Exception has occurred!");
    }
}

std::vector<std::string> MainWindowModel::PortBoxPorts() {
    std::vector<std::string> ports;
    try {
        if (setup_.listPorts)
            ports = setup_.listPorts();
    } catch (...) {
        // A device map that cannot be read gives an empty list, as a missing one does.
    }
    const std::string& preferred = setup_.preferredPort;
    if (!preferred.empty()) {
        ports.erase(std::remove(ports.begin(), ports.end(), preferred), ports.end());
        ports.insert(ports.begin(), preferred);
    }
    return PortBoxList(std::move(ports), recentPorts_);
}

void MainWindowModel::Show() {
    PortBoxContent content;
    content.ports = PortBoxPorts();
    content.chosen = content.ports.empty() ? -1 : 0;
    view_.ShowPorts(content);
    SetIdle();
}

void MainWindowModel::RememberNetworkPort() {
    // Only a port that could be opened: a mistyped name is not offered again. A cancelled
    // update may have been cancelled for its wrong port.
    const int32_t status = lane_.Record().exitStatus;
    if (!IsNetworkPortName(port_) || status == ToInt(FailureCode::PortOpen) ||
        status == ToInt(FailureCode::Cancelled))
        return;
    std::vector<std::string> recent = WithRecentPort(recentPorts_, port_);
    if (recent == recentPorts_)
        return;
    recentPorts_ = std::move(recent);
    if (setup_.settings)
        if (const std::error_code error =
                setup_.settings->SetValue(kRecentPortsKey, RecentPortsText(recentPorts_)))
            Report("The recent ports cannot be kept in the user settings: " + error.message() +
                   ".");
    PortBoxContent content;
    content.ports = PortBoxPorts();
    const auto at = std::find(content.ports.begin(), content.ports.end(), port_);
    content.chosen = static_cast<int32_t>(at - content.ports.begin());
    content.text = port_;
    view_.ShowPorts(content);
}

void MainWindowModel::SetRunning(bool running) {
    state_.updateEnabled = !running;
    state_.cancelShown = running;
    state_.portBoxEnabled = !running;
    state_.fileFunctionsEnabled = !running;
    state_.busyCursor = running;
    state_.busy = running;
}

void MainWindowModel::SetIdle() {
    SetRunning(false);
    state_.applicationTitle = kAppTitle;
    Render();
}

void MainWindowModel::ShowStatus(const std::string& text) {
    state_.status = text;
    Render();
}

void MainWindowModel::Report(const std::string& text) {
    view_.AddReportLine(text);
}

void MainWindowModel::ShowMessage(const std::string& text) {
    view_.ShowMessage(state_.applicationTitle, text);
}

UpdateSettings MainWindowModel::ShowRunStarting(bool useLoadedFile) {
    const std::string text = StartReportText(port_);
    Report(text);
    state_.status = text;
    // Read at every start, the automatic repeats included.
    UpdateSettings settings = options_.update;
    settings.readInfoOnly = readInfoOnly_;
    settings.useLoadedFile = useLoadedFile;
    state_.barText.clear();
    state_.progress = 0;
    SetRunning(true);
    Render();
    return settings;
}

void MainWindowModel::StartRun(bool useLoadedFile) {
    const UpdateSettings settings = ShowRunStarting(useLoadedFile);
    if (runLog_)
        runLog_->Started(0);
    // The run gets a copy: loading another file cannot change it under way.
    lane_.Start(port_, settings, std::make_shared<const Catalogue>(catalogue_));
}

void MainWindowModel::RepeatRun() {
    lane_.StartRepeat(ShowRunStarting(lane_.Controller().Settings().useLoadedFile));
}

bool MainWindowModel::PrepareRun(const std::string& portText, const std::string& fileName) {
    view_.ClearReport();
    selectedSlot_ = kNoSlot;
    if (!fileName.empty()) {
        std::string reason;
        if (!LoadFirmwareFile(fileName, catalogue_.LoadedFile(), &reason, setup_.signatures)) {
            ReportRunNotStarted("Firmware file \"" + fileName + "\" cannot be read" +
                                (reason.empty() ? std::string("!") : ": " + reason));
            return false;
        }
        selectedSlot_ = 0;
    }
    port_ = portText;
    return true;
}

void MainWindowModel::ReportRunNotStarted(const std::string& text) {
    Report(text);
    ShowStatus(text);
    ShowMessage(text);
}

void MainWindowModel::StartFromButton(const std::string& portText, const std::string& fileName,
                                      bool useLoadedFile) {
    // The check holds the port for its second; an update started now would find it held.
    if (check_ && check_->Running()) {
        ShowMessage("The port check is running; start the update once it has ended.");
        return;
    }
    // The firmware file and its signature are read, the trace and the run log appended to:
    // four files, or one would ruin another.
    static const FourFileNames kWindowNames{"the firmware file", "the firmware file's signature",
                                            "the trace file", "the run log"};
    if (auto conflict = FourFileConflict(fileName, setup_.traceFile, setup_.runLog, kWindowNames)) {
        ReportRunNotStarted(*conflict + ".");
        return;
    }
    if (PrepareRun(portText, fileName) && RunLogReady() && TraceReady())
        StartRun(useLoadedFile);
}

bool MainWindowModel::RunLogReady() {
    if (setup_.runLog.empty() || runLog_)
        return true;
    auto file = std::make_unique<RunLogFile>(setup_.runLog);
    if (const std::error_code error = file->Open()) {
        ReportRunNotStarted("The run log \"" + setup_.runLog +
                            "\" cannot be written: " + error.message() + ". Nothing was sent.");
        return false;
    }
    runLogFile_ = std::move(file);
    runLog_ = std::make_unique<RunLog>(*runLogFile_, setup_.runLogFacts, setup_.wallClock);
    return true;
}

bool MainWindowModel::TraceReady() {
    if (setup_.traceFile.empty())
        return true;
    FinishTrace();
    auto trace = std::make_unique<WireTrace>(setup_.traceFile, setup_.runLogFacts.program + " " +
                                                                   setup_.runLogFacts.version +
                                                                   ", port " + TerminalText(port_));
    if (!trace->Ok()) {
        ReportRunNotStarted("The trace file \"" + setup_.traceFile + "\" cannot be written: " +
                            trace->OpenFailure() + ". Nothing was sent.");
        return false;
    }
    trace_ = std::move(trace);
    traceRelay_.Set(trace_.get());
    return true;
}

void MainWindowModel::FinishTrace() {
    traceRelay_.Set(nullptr);
    if (!trace_)
        return;
    const std::optional<std::string> why = trace_->Finish();
    trace_.reset();
    if (why) {
        const std::string text =
            "The trace file \"" + setup_.traceFile + "\" is incomplete: " + *why + ".";
        Report(text);
        ShowMessage(text);
    }
}

void MainWindowModel::WriteRunLog() {
    if (!runLog_)
        return;
    // The update's outcome stands; the user learns at once that its line is missing.
    if (const std::error_code error = runLog_->Finished(0, lane_.Record())) {
        const std::string text =
            "The run log \"" + setup_.runLog + "\" cannot be written: " + error.message() + ".";
        Report(text);
        ShowMessage(text);
    }
}

void MainWindowModel::OnUpdateClicked(const std::string& portText) {
    Guarded([&] {
        if (IsBusy())
            return;
        if (const auto question = UpdateQuestion(options_.update.format, options_.userLevel))
            if (!view_.Ask({*question, options_.update.format}))
                return;
        StartFromButton(portText, "", false);
    });
}

std::optional<std::string> MainWindowModel::ChooseFileWhenIdle() {
    // A new slot 0 must not appear under a running update.
    if (IsBusy())
        return std::nullopt;
    std::string fileName = view_.ChooseFirmwareFile();
    if (fileName.empty())
        return std::nullopt;
    return fileName;
}

void MainWindowModel::OnFileClicked(const std::string& portText) {
    Guarded([&] {
        if (const auto fileName = ChooseFileWhenIdle())
            StartFromButton(portText, *fileName, true);
    });
}

void MainWindowModel::OnCancelClicked() {
    // The run ends at its next exchange try or pause. During the pause before a repeated run the
    // click counts for that run, just as it would if the pause had held the click back until
    // the run was started.
    lane_.Cancel();
}

void MainWindowModel::OnFirmwareOverviewClicked() {
    Guarded([&] { view_.ShowOverview(catalogue_, selectedSlot_); });
}

void MainWindowModel::OnFileVersionClicked() {
    Guarded([&] {
        const auto fileName = ChooseFileWhenIdle();
        if (!fileName)
            return;
        std::error_code error;
        if (!std::filesystem::exists(*fileName, error))
            return;
        // The whole file, so that its fingerprint and signature show beside its header.
        std::string reason;
        if (!LoadFirmwareFile(*fileName, catalogue_.LoadedFile(), &reason, setup_.signatures)) {
            ShowMessage(reason);
            return;
        }
        selectedSlot_ = 0;
        view_.ShowOverview(catalogue_, selectedSlot_);
    });
}

void MainWindowModel::OnCheckPortClicked(const std::string& portText) {
    Guarded([&] {
        if (portText.empty()) {
            ShowMessage("Choose the port to check first.");
            return;
        }
        // The update holds the port; a check beside it would only find it held.
        if (IsBusy()) {
            ShowMessage("An update is running; check the port once it has ended.");
            return;
        }
        if (!check_)
            check_ = std::make_unique<PortCheckTask>(setup_.env, setup_.sink);
        if (check_->Start(portText))
            Report("Checking port " + TerminalText(portText) + " ...");
    });
}

void MainWindowModel::OnPortsChanged(const std::string& portText) {
    Guarded([&] {
        // The text stays: a refill must not take away the port the user has chosen or typed.
        PortBoxContent content;
        content.ports = PortBoxList(
            setup_.listPorts ? setup_.listPorts() : std::vector<std::string>{}, recentPorts_);
        content.chosen = -1;
        content.text = portText;
        content.reopenList = state_.portBoxEnabled;
        view_.ShowPorts(content);
    });
}

void MainWindowModel::OnRepeatPauseElapsed() {
    Guarded([&] {
        view_.StopRepeatTimer();
        repeatPausePending_ = false;
        RepeatRun();
    });
}

void MainWindowModel::OnNotification(NotifyCode code, int32_t value) {
    if (closing_)
        return;
    Guarded([&] {
        if (code == NotifyCode::PortCheckDone) {
            if (check_)
                if (auto lines = check_->TakeLines())
                    for (const std::string& line : *lines)
                        Report(line);
            return;
        }
        LaneStep step = lane_.Handle({code, value}, port_);
        NotificationOutcome& outcome = step.view.shown;
        // A network port has no permissions of this computer's.
        if (!IsNetworkPortName(port_))
            AddPortPermissionHint(outcome, code, value, port_, setup_.portAccessDenied);
        if (!outcome.known)
            return;
        selectedSlot_ = lane_.Controller().ChosenSlot();
        if (outcome.progress)
            state_.progress = std::clamp(*outcome.progress, 0, 100);
        if (outcome.setIdle) {
            SetRunning(false);
            state_.applicationTitle = kAppTitle;
        }
        Render();
        if (outcome.beep)
            view_.Beep();
        if (outcome.statusBeforeReport) {
            if (outcome.status)
                ShowStatus(*outcome.status);
            if (outcome.report)
                Report(*outcome.report);
        } else {
            if (outcome.report)
                Report(*outcome.report);
            if (outcome.status)
                ShowStatus(*outcome.status);
        }
        if (step.view.imageReport)
            Report(*step.view.imageReport);
        if (outcome.title)
            state_.applicationTitle = *outcome.title;
        if (code == NotifyCode::Failure && FailureOf(value) == FailureCode::Cancelled)
            state_.barText = "Cancelled";
        Render();
        // The operating system's reason of a port that could not be opened or used.
        if (code == NotifyCode::Failure &&
            (FailureOf(value) == FailureCode::PortOpen || FailureOf(value) == FailureCode::PortIo))
            if (const auto reason = lane_.PortReason())
                Report(*reason);
        // Said once, where the user reads on: the report, and the status bar for the last word.
        if (step.view.noAnswerReport)
            Report(*step.view.noAnswerReport);
        for (const auto& line :
             {step.view.refusalReport, step.view.confirmedReport, step.view.versionWarning})
            if (line)
                Report(*line);
        if (step.view.loggerRemark) {
            Report(*step.view.loggerRemark);
            ShowStatus(*step.view.loggerRemark);
        }
        if (outcome.message)
            ShowMessage(*outcome.message);
        switch (step.next) {
        case RunController::Next::RepeatAfterPause:
            // The window stays busy through the pause; Cancel and Close are still answered.
            repeatPausePending_ = true;
            view_.StartRepeatTimer(kCommRestartWaitMs);
            break;
        case RunController::Next::RepeatNow:
            RepeatRun();
            break;
        case RunController::Next::Finished:
            WriteRunLog();
            FinishTrace();
            RememberNetworkPort();
            break;
        case RunController::Next::None:
            break;
        }
    });
}

bool MainWindowModel::MayClose() {
    bool mayClose = true;
    Guarded([&] {
        if (state_.busy)
            mayClose = view_.Ask({kCloseDuringRunQuestion, true});
    });
    return mayClose;
}

void MainWindowModel::Closing() {
    if (!state_.busy)
        return;
    closing_ = true;
    // The run reports to this window: it must end before the window goes away.
    view_.StopRepeatTimer();
    repeatPausePending_ = false;
    lane_.CancelAndWait(kCloseWait);
}

} // namespace klx
