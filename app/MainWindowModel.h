#pragma once
// Everything the main window decides that is not drawing: which controls are enabled and shown
// in each state (idle, running, the pause before a repeat, internal mode, read info only), the
// title, status text and bar, the report lines, which question to ask and when, the close
// policy during a run and the hints that are given once. The model drives the run and is driven
// by the user's actions and the run's notifications; a view (the Qt window, the Win32 window, a
// test) draws what it is told through MainWindowView and hands the model what the user did.
//
// A model is used from the view's thread only; its run reports through the view's sink, which
// must hand each notification back to OnNotification on that thread.

#include "app/Lane.h"
#include "app/Options.h"
#include "app/PortCheckTask.h"
#include "app/PortPermission.h"
#include "app/RunLog.h"
#include "app/UserSettings.h"
#include "app/WireTrace.h"
#include "firmware/Catalogue.h"
#include "firmware/Signature.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klx {

// What the window shows; the view draws all of it whenever Render is called.
struct MainWindowState {
    // A run is going or a repeat is due.
    bool busy = false;
    bool updateEnabled = true;
    // Close and Cancel share their place: exactly one of them is shown.
    bool cancelShown = false;
    bool portBoxEnabled = true;
    // The File button and Info > File version: shown in the internal mode with file functions,
    // enabled only while no run goes (a new slot 0 must not appear under a running one).
    bool fileFunctionsShown = false;
    bool fileFunctionsEnabled = true;
    bool readInfoOnlyShown = false;
    bool busyCursor = false;
    int32_t progress = 0;
    // The bar shows this instead of its percentage when set ("Cancelled").
    std::string barText;
    // The application title the task bar shows after the caption while it differs from it.
    std::string applicationTitle;
    std::string status;

    bool operator==(const MainWindowState&) const = default;
};

// The port box's content after a refill.
struct PortBoxContent {
    std::vector<std::string> ports;
    // The entry chosen, -1 for none; with none, text stands in the box.
    int32_t chosen = -1;
    std::string text;
    // Open the list again so that the user sees the change (only while the program is the
    // active one, which the view knows).
    bool reopenList = false;
};

// A question with the answers Yes and No.
struct Question {
    std::string text;
    // No is the default answer where Yes would erase measurements or end a run.
    bool noIsDefault = false;
};

class MainWindowView {
public:
    virtual ~MainWindowView() = default;
    virtual void Render(const MainWindowState& state) = 0;
    virtual void ShowPorts(const PortBoxContent& content) = 0;
    virtual void AddReportLine(const std::string& text) = 0;
    virtual void ClearReport() = 0;
    // True only for Yes.
    virtual bool Ask(const Question& question) = 0;
    // A plain modal message with an OK button under the application title.
    virtual void ShowMessage(const std::string& title, const std::string& text) = 0;
    virtual void Beep() = 0;
    // The system's file-open dialog; empty when the user cancelled.
    virtual std::string ChooseFirmwareFile() = 0;
    // The firmware overview, slot shown first when it is 0.
    virtual void ShowOverview(const Catalogue& catalogue, int32_t selectedSlot) = 0;
    // The pause before a repeat: the view calls OnRepeatPauseElapsed when it is over.
    virtual void StartRepeatTimer(int32_t ms) = 0;
    virtual void StopRepeatTimer() = 0;
};

struct MainWindowModelSetup {
    // The command line, argument 0 the program path; the start-up options are read from it.
    std::vector<std::string> args;
    // Put first in the port list and chosen when not empty.
    std::string preferredPort;
    // Whether the technician's internal mode is on (the user setting).
    bool internalMode = false;
    // The serial ports to offer.
    std::function<std::vector<std::string>()> listPorts;
    // Where the runs post; the view hands each notification back to OnNotification.
    std::shared_ptr<NotificationSink> sink;
    // What the runs talk through; empty: the system's serial port and clock.
    LinkEnvironment env;
    // Which firmware files the File button and File version take (the machine's keys and its
    // requireSigned setting; see app/FirmwareTrust.h).
    SignaturePolicy signatures;
    // Where the network ports the user updated lately are kept (kRecentPortsKey) and read
    // from; null: none are offered or kept.
    UserSettings* settings = nullptr;
    // Whether the port a run could not open may be refused to this user (system check).
    bool (*portAccessDenied)(const std::string&) = PortAccessDenied;
    // The run log (the user setting "runLog"): one line per finished update; empty: none.
    std::string runLog;
    // What the log's lines say of the program and the computer; the clock of their times.
    RunLogFacts runLogFacts;
    // The technician's trace (TraceFileSetting): each update appended to it with its control
    // events, as klx56-cli --trace writes it; empty: none. Its heading names runLogFacts'
    // program and version.
    std::string traceFile;
    WallClock wallClock = LocalDateTimeNow;
};

// How long closing the window waits for a cancelled run: it ends at its next exchange try or
// pause.
inline constexpr std::chrono::milliseconds kCloseWait{5000};

class MainWindowModel {
public:
    MainWindowModel(MainWindowView& view, MainWindowModelSetup setup);
    ~MainWindowModel();
    MainWindowModel(const MainWindowModel&) = delete;
    MainWindowModel& operator=(const MainWindowModel&) = delete;

    // Draws the first state and fills the port box; call once the view can draw.
    void Show();

    // What the user did. portText is what stands in the port box.
    void OnUpdateClicked(const std::string& portText);
    void OnFileClicked(const std::string& portText);
    void OnCancelClicked();
    void OnReadInfoOnlyChanged(bool checked) { readInfoOnly_ = checked; }
    void OnFirmwareOverviewClicked();
    void OnFileVersionClicked();
    // The technician menu's Check port: the port check of the port in the box, off the window's
    // thread; its findings go to the report when the sink brings PortCheckDone.
    void OnCheckPortClicked(const std::string& portText);
    // A serial port arrived or was removed; portText is what stands in the box now.
    void OnPortsChanged(const std::string& portText);
    void OnRepeatPauseElapsed();
    void OnNotification(NotifyCode code, int32_t value);

    // Closing: MayClose asks when a run goes on; after the view has accepted the close and hidden
    // its windows, Closing cancels the run and waits for it (bounded by kCloseWait).
    bool MayClose();
    void Closing();

    // Steps the window takes itself, open for views and tests.
    // Loads fileName (when given) into slot 0 and takes portText as the run's port; false when
    // the file could not be loaded (the user has been told).
    bool PrepareRun(const std::string& portText, const std::string& fileName);
    void StartRun(bool useLoadedFile);
    void SetIdle();
    void ShowStatus(const std::string& text);
    void Report(const std::string& text);
    void ShowMessage(const std::string& text);

    const MainWindowState& State() const { return state_; }
    const StartupOptions& Options() const { return options_; }
    bool IsBusy() const { return state_.busy; }
    const std::string& Port() const { return port_; }
    bool RepeatPausePending() const { return repeatPausePending_; }
    // The slot the overview shows first when it is 0 (the loaded file): -1 once a run is
    // prepared, 0 after a file has been loaded, then the slot the run chose.
    int32_t SelectedSlot() const { return selectedSlot_; }
    const RunController& Controller() const { return lane_.Controller(); }
    const Catalogue& CurrentCatalogue() const { return catalogue_; }

private:
    template <class Handler> void Guarded(Handler&& handler);
    void Render() { view_.Render(state_); }
    void SetRunning(bool running);
    // What every start shows, the automatic repeats included; returns the settings it read.
    UpdateSettings ShowRunStarting(bool useLoadedFile);
    void RepeatRun();
    void ReportRunNotStarted(const std::string& text);
    // The file the user chose, when no run goes and the dialog was not cancelled.
    std::optional<std::string> ChooseFileWhenIdle();
    void StartFromButton(const std::string& portText, const std::string& fileName,
                         bool useLoadedFile);
    // The port box's list: the system's ports, the preferred one first, then the recent
    // network ports.
    std::vector<std::string> PortBoxPorts();
    // After an update on a network port that could be opened: the port goes first among the
    // recent ones, into the settings and the port box.
    void RememberNetworkPort();
    // The run log opened for appending, when one is set; false when it cannot be (the user has
    // been told).
    bool RunLogReady();
    void WriteRunLog();
    // The trace of this update opened, when one is set; false when it cannot be (the user has
    // been told).
    bool TraceReady();
    void FinishTrace();

    MainWindowView& view_;
    MainWindowModelSetup setup_;
    StartupOptions options_;
    MainWindowState state_;
    Catalogue catalogue_;
    int32_t selectedSlot_ = kNoSlot;
    std::string port_;
    // Newest first (kRecentPortsKept at most).
    std::vector<std::string> recentPorts_;
    bool readInfoOnly_ = false;
    bool repeatPausePending_ = false;
    // Closed during a run: the cancelled run's last notifications are not shown.
    bool closing_ = false;
    std::unique_ptr<RunLogFile> runLogFile_;
    std::unique_ptr<RunLog> runLog_;
    std::unique_ptr<WireTrace> trace_;
    // What the lane's runs trace to: trace_ while an update goes.
    TraceRelay traceRelay_;

    // The port check, made at its first use.
    std::unique_ptr<PortCheckTask> check_;

    // The window's one lane: its runs, their repeats and the reason of a port failure. Last, so
    // that a run still going is cancelled and joined before anything it reports to goes away.
    Lane lane_;
};

} // namespace klx
