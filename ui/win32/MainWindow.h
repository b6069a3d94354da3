#pragma once
// The main window of klx56-update on Windows, written with the Win32 API: port choice, Update /
// File / Cancel / Close, progress and status, the Info menu. It is a view of MainWindowModel, as
// the Qt window is: the model decides, this window draws what it is told and hands it what the
// user did and what the run reported.

#include "app/MainWindowModel.h"
#include "ui/win32/DesignLayout.h"
#include "ui/win32/ReportWindow.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace klx::win32 {

class NotificationMailbox;

struct MainWindowSetup {
    // The command line, argument 0 the program path; the start-up options are read from it.
    std::vector<std::string> args;
    // Put first in the port list and selected when not empty.
    std::string preferredPort;
};

class MainWindow : private MainWindowView {
public:
    explicit MainWindow(MainWindowSetup setup);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    static void RegisterType(HINSTANCE instance);

    // Makes the windows, shows them centred on the work area and fills the port box; false when
    // the window cannot be made.
    bool Open(int showCommand);
    // The message loop, with the dialog keys (Tab, Enter, Space) of the main window; returns when
    // the window has been closed.
    int Run();

    HWND Handle() const { return window_; }

private:
    // MainWindowView: what the model has the window draw and ask.
    void Render(const MainWindowState& state) override;
    void ShowPorts(const PortBoxContent& content) override;
    void AddReportLine(const std::string& text) override;
    void ClearReport() override;
    bool Ask(const Question& question) override;
    void ShowMessage(const std::string& title, const std::string& text) override;
    void Beep() override;
    std::string ChooseFirmwareFile() override;
    void ShowOverview(const Catalogue& catalogue, int32_t selectedSlot) override;
    void StartRepeatTimer(int32_t ms) override;
    void StopRepeatTimer() override;

    template <typename Owner>
    friend LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    void CreateMenuBar();
    // Fonts, control places and the window's size for dpi.
    void LayOut(int dpi);
    void OnCommand(int id, int code);
    void OnClose();
    void OpenStationView();
    // Whether the station view this window started still runs.
    bool StationRuns() const;
    // Info > Station view: greyed while a run goes or the station view runs.
    void RenderStationCommand();
    void TakeNotifications();
    void OnDeviceChange(WPARAM event, LPARAM data);
    void SetCaption(const std::string& applicationTitle);
    void SetBusyCursor(bool busy);
    std::string PortText() const;
    void SetPortListQuietly(const std::vector<std::string>& ports);

    MainWindowSetup setup_;
    std::shared_ptr<NotificationMailbox> mailbox_;
    ReportWindow report_;
    HWND window_ = nullptr;
    HWND topLine_ = nullptr;
    HWND portLabel_ = nullptr;
    HWND portBox_ = nullptr;
    HWND progressBar_ = nullptr;
    HWND updateButton_ = nullptr;
    HWND fileButton_ = nullptr;
    HWND closeButton_ = nullptr;
    HWND cancelButton_ = nullptr;
    HWND readInfoOnlyBox_ = nullptr;
    HWND statusBar_ = nullptr;
    HMENU infoMenu_ = nullptr;
    HFONT font_ = nullptr;
    HWND lastFocus_ = nullptr;
    bool cancelShown_ = false; // a run goes on, as last drawn
    std::wstring caption_;
    bool fileFunctions_ = false;
    bool busyCursor_ = false;
    bool shutdownBlocked_ = false;
    bool closed_ = false;
    bool busy_ = false; // a run goes or a repeat is due, as last drawn
    // The station view's process started from here; it stays one.
    HANDLE stationProcess_ = nullptr;
    // Where the model keeps the recently used network ports; it outlives the model.
    std::unique_ptr<UserSettings> userSettings_;

    // Last, so that a run still going is cancelled and joined before anything it reports to goes
    // away.
    std::unique_ptr<MainWindowModel> model_;
};

} // namespace klx::win32
