#include "ui/win32/MainWindow.h"

#include "app/FirmwareTrust.h"
#include "app/InternalMode.h"
#include "app/MainWindowSetup.h"
#include "app/NotificationTexts.h"
#include "app/PortList.h"
#include "app/RunLog.h"
#include "app/StationSetup.h"
#include "klx/Version.h"
#include "link/windows/WinError.h"
#include "ui/win32/Mailbox.h"
#include "ui/win32/MessageDialog.h"
#include "ui/win32/OverviewWindow.h"
#include "ui/win32/PercentBar.h"
#include "ui/win32/StationWindow.h"
#include "ui/win32/WindowBasics.h"

#include <commctrl.h>
#include <commdlg.h>
#include <dbt.h>

#include <algorithm>

namespace klx::win32 {

namespace {

const wchar_t* const kMainClass = L"Klx56UpdateWindow";
constexpr DWORD kMainStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// Tab goes from control to control of the main window.
constexpr DWORD kMainExStyle = WS_EX_CONTROLPARENT;

constexpr UINT kNotificationMessage = WM_APP + 1;
constexpr UINT_PTR kRepeatTimer = 1;
// Drains the mailbox should a wake-up have been refused. Timer messages are made when the queue
// is read, not posted into it, so they come even when the queue was full; twice a second is soon
// enough for a bar and a final result, and costs nothing while no run posts.
constexpr UINT_PTR kMailboxTimer = 2;
constexpr UINT kMailboxDrainMs = 500;

// Control and command numbers; 1 and 2 are the dialog manager's IDOK and IDCANCEL.
constexpr int kPortBoxId = 100;
constexpr int kUpdateId = 101;
constexpr int kFileId = 102;
constexpr int kCloseId = 103;
constexpr int kCancelId = 104;
constexpr int kReadInfoOnlyId = 105;
constexpr int kProgressId = 106;
constexpr int kStatusId = 107;
constexpr int kFirmwareCommand = 200;
constexpr int kFileVersionCommand = 201;
constexpr int kStationCommand = 202;
constexpr int kCheckPortCommand = 203;

// The ports shown in the list are at most this long a name.
constexpr int kPortListLines = 12;

void SetShown(HWND control, bool shown) {
    if ((IsWindowVisible(control) != FALSE) != shown)
        ShowWindow(control, shown ? SW_SHOWNA : SW_HIDE);
}

// The size of text in control's font.
SIZE TextSize(HWND control, HFONT font, const std::wstring& text) {
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{0, 0};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size;
}

// Whether this program is the one the user works with now.
bool ProgramIsActive() {
    DWORD process = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &process);
    return process == GetCurrentProcessId();
}

std::wstring ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

} // namespace

MainWindow::MainWindow(MainWindowSetup setup) : setup_(std::move(setup)) {}

MainWindow::~MainWindow() {
    KillTimer(window_, kRepeatTimer);
    KillTimer(window_, kMailboxTimer);
    if (mailbox_)
        mailbox_->Detach();
    if (stationProcess_ != nullptr)
        CloseHandle(stationProcess_);
    // The run ends before the windows it would be drawn on go away.
    model_.reset();
    if (window_ != nullptr)
        DestroyWindow(window_);
    if (font_ != nullptr)
        DeleteObject(font_);
}

void MainWindow::RegisterType(HINSTANCE instance) {
    RegisterWindowClass(instance, kMainClass, OwnerProc<MainWindow>, WindowKind::TopLevel);
    ReportWindow::RegisterType(instance);
    RegisterPercentBarClass(instance);
}

bool MainWindow::Open(int showCommand) {
    caption_ = Wide(kAppTitle);
    window_ =
        CreateWindowExW(kMainExStyle, kMainClass, caption_.c_str(), kMainStyle, CW_USEDEFAULT,
                        CW_USEDEFAULT, 400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (window_ == nullptr)
        return false;
    CreateMenuBar();
    CreateControls();

    HWND window = window_;
    mailbox_ = std::make_shared<NotificationMailbox>(
        [window] { return PostMessageW(window, kNotificationMessage, 0, 0) != FALSE; });
    SetTimer(window_, kMailboxTimer, kMailboxDrainMs, nullptr);
    MainWindowParts parts = MakeMainWindowSetup(setup_.args, setup_.preferredPort, mailbox_);
    MainWindowModelSetup model = std::move(parts.setup);
    model.listPorts = [] { return ListVcpPorts(); };
    userSettings_ = std::move(parts.userSettings);
    model_ =
        std::make_unique<MainWindowModel>(static_cast<MainWindowView&>(*this), std::move(model));
    fileFunctions_ = model_->State().fileFunctionsShown;
    if (!fileFunctions_)
        DeleteMenu(infoMenu_, kFileVersionCommand, MF_BYCOMMAND);
    // A technician sets up a bench from here: the station view opens as a program of its own.
    if (model_->Options().userLevel > UserLevel::Normal)
        AppendMenuW(infoMenu_, MF_STRING, kStationCommand, L"Station view");
    // The report the findings go to is shown in the internal mode.
    if (model_->Options().userLevel == UserLevel::Normal)
        DeleteMenu(infoMenu_, kCheckPortCommand, MF_BYCOMMAND);
    DrawMenuBar(window_);
    LayOut(WindowDpi(window_));

    // Centred on the work area of the primary monitor.
    RECT outer;
    GetWindowRect(window_, &outer);
    const RECT work = WorkAreaOf(nullptr);
    SetWindowPos(window_, nullptr, (work.left + work.right - (outer.right - outer.left)) / 2,
                 (work.top + work.bottom - (outer.bottom - outer.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The placement above may have moved the window to a monitor of another DPI.
    LayOut(WindowDpi(window_));

    report_.Create(window_, model_->Options().userLevel > UserLevel::Normal);
    model_->Show();
    ShowWindow(window_, showCommand);
    UpdateWindow(window_);
    report_.DockUnder(window_);
    SetFocus(portBox_);
    lastFocus_ = portBox_;
    return true;
}

void MainWindow::CreateMenuBar() {
    HMENU bar = CreateMenu();
    infoMenu_ = CreatePopupMenu();
    AppendMenuW(infoMenu_, MF_STRING, kFirmwareCommand, L"Firmware");
    AppendMenuW(infoMenu_, MF_STRING, kFileVersionCommand, L"File version");
    AppendMenuW(infoMenu_, MF_STRING, kCheckPortCommand, L"Check port");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(infoMenu_), L"Info");
    SetMenu(window_, bar);
}

void MainWindow::CreateControls() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    const auto make = [&](DWORD exStyle, const wchar_t* type, const wchar_t* text, DWORD style,
                          int id) {
        return CreateWindowExW(exStyle, type, text, WS_CHILD | style, 0, 0, 0, 0, window_,
                               ControlId(id), instance, nullptr);
    };
    // In the order Tab goes through them.
    topLine_ = make(0, L"STATIC", L"", WS_VISIBLE | SS_ETCHEDHORZ, -1);
    portLabel_ =
        make(0, L"STATIC", L"Comport:", WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, -1);
    portBox_ =
        make(0, WC_COMBOBOXW, L"",
             WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, kPortBoxId);
    progressBar_ = make(0, kPercentBarClass, L"0%", WS_VISIBLE, kProgressId);
    updateButton_ =
        make(0, L"BUTTON", L"Update", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, kUpdateId);
    fileButton_ = make(0, L"BUTTON", L"File", WS_TABSTOP | BS_PUSHBUTTON, kFileId);
    closeButton_ = make(0, L"BUTTON", L"Close", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, kCloseId);
    cancelButton_ = make(0, L"BUTTON", L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, kCancelId);
    readInfoOnlyBox_ =
        make(0, L"BUTTON", L"Read info only", WS_TABSTOP | BS_AUTOCHECKBOX, kReadInfoOnlyId);
    statusBar_ = make(0, STATUSCLASSNAMEW, L"", WS_VISIBLE, kStatusId);
}

void MainWindow::LayOut(int dpi) {
    HFONT old = font_;
    font_ = MessageFontForDpi(dpi);
    for (HWND control : {portLabel_, portBox_, progressBar_, updateButton_, fileButton_,
                         closeButton_, cancelButton_, readInfoOnlyBox_, statusBar_})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    if (old != nullptr)
        DeleteObject(old);

    // The combo box takes the height its font needs; the check box needs its box and its text.
    RECT box;
    GetWindowRect(portBox_, &box);
    ControlNeeds needs;
    needs.portBoxHeight = static_cast<int>(SendMessageW(portBox_, CB_GETITEMHEIGHT, -1, 0)) +
                          2 * GetSystemMetricsForDpi(SM_CYEDGE, dpi) + From96(2, dpi);
    const SIZE checkText = TextSize(readInfoOnlyBox_, font_, L"Read info only");
    needs.checkBoxWidth =
        checkText.cx + GetSystemMetricsForDpi(SM_CXMENUCHECK, dpi) + From96(8, dpi);
    needs.checkBoxHeight =
        std::max<int>(checkText.cy, GetSystemMetricsForDpi(SM_CYMENUCHECK, dpi)) + From96(2, dpi);
    const MainPanelLayout layout = LayOutMainPanel(dpi, fileFunctions_, needs);

    MoveTo(topLine_, layout.topLine);
    MoveTo(portLabel_, layout.portLabel);
    // A drop-down combo box's height includes its list.
    PixelRect portBox = layout.portBox;
    portBox.height +=
        kPortListLines * static_cast<int>(SendMessageW(portBox_, CB_GETITEMHEIGHT, 0, 0));
    MoveTo(portBox_, portBox);
    MoveTo(progressBar_, layout.progressBar);
    MoveTo(updateButton_, layout.updateButton);
    MoveTo(fileButton_, layout.fileButton);
    MoveTo(closeButton_, layout.closeButton);
    MoveTo(cancelButton_, layout.closeButton);
    MoveTo(readInfoOnlyBox_, layout.readInfoOnlyBox);
    SetShown(fileButton_, fileFunctions_);

    SendMessageW(statusBar_, WM_SIZE, 0, 0);
    RECT status;
    GetWindowRect(statusBar_, &status);
    const SIZE outer = OuterSize(window_, layout.panel.width,
                                 layout.panel.height + (status.bottom - status.top), dpi);
    SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The status bar follows the client area's new size.
    SendMessageW(statusBar_, WM_SIZE, 0, 0);
}

int MainWindow::Run() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (window_ != nullptr && IsDialogMessageW(window_, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

void MainWindow::Render(const MainWindowState& state) {
    SetEnabled(updateButton_, state.updateEnabled);
    // Close and Cancel share their place; the focus moves with the button shown.
    const bool focusOnPair = GetFocus() == closeButton_ || GetFocus() == cancelButton_;
    SetShown(closeButton_, !state.cancelShown);
    SetShown(cancelButton_, state.cancelShown);
    if (focusOnPair)
        SetFocus(state.cancelShown ? cancelButton_ : closeButton_);
    SetEnabled(portBox_, state.portBoxEnabled);
    SetEnabled(fileButton_, state.fileFunctionsEnabled);
    if (fileFunctions_)
        EnableMenuItem(infoMenu_, kFileVersionCommand,
                       MF_BYCOMMAND | (state.fileFunctionsEnabled ? MF_ENABLED : MF_GRAYED));
    SetShown(readInfoOnlyBox_, state.readInfoOnlyShown);
    busy_ = state.busy;
    RenderStationCommand();
    // As a run starts, the focus leaves a control that stays enabled and would change the run
    // (Read info only); the window takes it, as below.
    if (state.cancelShown && !cancelShown_ && GetFocus() != cancelButton_ &&
        GetActiveWindow() == window_)
        SetFocus(window_);
    cancelShown_ = state.cancelShown;
    // Disabling the control that had the focus (the port box or Update as a run starts) leaves
    // the focus at nothing, where keys arrive as system keys and Tab no longer reaches Cancel:
    // the window itself takes it. Not a button, so that a second Enter does not press Cancel.
    if (GetFocus() == nullptr && GetActiveWindow() == window_)
        SetFocus(window_);
    SetPercentBar(progressBar_, state.progress, Wide(state.barText));
    const std::wstring status = Wide(state.status);
    if (WindowText(statusBar_) != status)
        SendMessageW(statusBar_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(status.c_str()));
    SetCaption(state.applicationTitle);
    SetBusyCursor(state.busyCursor);
    // Once the run has ended, a log-out need not wait any more.
    if (!state.busy && shutdownBlocked_) {
        ShutdownBlockReasonDestroy(window_);
        shutdownBlocked_ = false;
    }
}

void MainWindow::SetCaption(const std::string& applicationTitle) {
    // The task bar shows the caption, followed by the application title (the progress) while it
    // differs from the caption.
    const std::wstring title = Wide(applicationTitle);
    const std::wstring shown = title == caption_ ? caption_ : caption_ + L" \u2014 " + title;
    if (WindowText(window_) != shown)
        SetWindowTextW(window_, shown.c_str());
}

void MainWindow::SetBusyCursor(bool busy) {
    if (busy == busyCursor_)
        return;
    busyCursor_ = busy;
    report_.SetBusyCursor(busy);
    // The cursor changes at once where it stands, not at the next mouse move.
    POINT at;
    if (GetCursorPos(&at)) {
        HWND under = WindowFromPoint(at);
        if (under == window_ || IsChild(window_, under) || under == report_.Handle() ||
            IsChild(report_.Handle(), under))
            SetCursor(LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
    }
}

void MainWindow::SetPortListQuietly(const std::vector<std::string>& ports) {
    SendMessageW(portBox_, CB_RESETCONTENT, 0, 0);
    for (const std::string& port : ports) {
        const std::wstring name = Wide(port);
        SendMessageW(portBox_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
}

void MainWindow::ShowPorts(const PortBoxContent& content) {
    SetPortListQuietly(content.ports);
    SendMessageW(portBox_, CB_SETCURSEL, content.chosen, 0);
    if (content.chosen < 0) {
        const std::wstring text = Wide(content.text);
        SetWindowTextW(portBox_, text.c_str());
    }
    if (content.reopenList && ProgramIsActive()) {
        SendMessageW(portBox_, CB_SHOWDROPDOWN, FALSE, 0);
        SendMessageW(portBox_, CB_SHOWDROPDOWN, TRUE, 0);
    }
}

std::string MainWindow::PortText() const {
    // The edit part of the box: a chosen entry or what the user typed.
    return Utf8(WindowText(portBox_));
}

void MainWindow::AddReportLine(const std::string& text) {
    report_.Add(text);
}

void MainWindow::ClearReport() {
    report_.Clear();
}

bool MainWindow::Ask(const Question& question) {
    // The report shows what led to the question before it is asked.
    report_.Flush();
    return AskYesNo(window_, Wide(question.text), question.noIsDefault);
}

void MainWindow::ShowMessage(const std::string& title, const std::string& text) {
    report_.Flush();
    ShowPlainMessage(window_, Wide(title), Wide(text));
}

void MainWindow::Beep() {
    MessageBeep(MB_OK);
}

std::string MainWindow::ChooseFirmwareFile() {
    std::wstring file(32768, L'\0');
    // No file is chosen beforehand; the dialog starts in the program's folder.
    const std::wstring folder = ProgramFolder();
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = window_;
    dialog.lpstrFilter = L"Firmware files (*.klx)\0*.klx\0All files (*.*)\0*.*\0";
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.Flags =
        OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&dialog))
        return {};
    file.resize(wcsnlen(file.c_str(), file.size()));
    return Utf8(file);
}

void MainWindow::ShowOverview(const Catalogue& catalogue, int32_t selectedSlot) {
    ShowOverviewWindow(window_, catalogue, selectedSlot);
}

void MainWindow::StartRepeatTimer(int32_t ms) {
    // A timer instead of a sleep keeps the window painted.
    SetTimer(window_, kRepeatTimer, static_cast<UINT>(ms), nullptr);
}

void MainWindow::StopRepeatTimer() {
    KillTimer(window_, kRepeatTimer);
}

void MainWindow::TakeNotifications() {
    // One at a time: a message box shown for one of them runs a message loop that may take the
    // next ones, in order.
    while (mailbox_) {
        const auto next = mailbox_->Take();
        if (!next)
            break;
        model_->OnNotification(next->code, next->value);
    }
}

void MainWindow::OnDeviceChange(WPARAM event, LPARAM data) {
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE)
        return;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_PORT)
        return;
    model_->OnPortsChanged(PortText());
}

void MainWindow::OnCommand(int id, int code) {
    switch (id) {
    case kUpdateId:
        if (code == BN_CLICKED && IsWindowEnabled(updateButton_))
            model_->OnUpdateClicked(PortText());
        break;
    case kFileId:
        if (code == BN_CLICKED && IsWindowEnabled(fileButton_))
            model_->OnFileClicked(PortText());
        break;
    case kCloseId:
        if (code == BN_CLICKED)
            PostMessageW(window_, WM_CLOSE, 0, 0);
        break;
    case kCancelId:
        if (code == BN_CLICKED)
            model_->OnCancelClicked();
        break;
    case kReadInfoOnlyId:
        if (code == BN_CLICKED)
            model_->OnReadInfoOnlyChanged(SendMessageW(readInfoOnlyBox_, BM_GETCHECK, 0, 0) ==
                                          BST_CHECKED);
        break;
    case kFirmwareCommand:
        model_->OnFirmwareOverviewClicked();
        break;
    case kFileVersionCommand:
        model_->OnFileVersionClicked();
        break;
    case kStationCommand:
        OpenStationView();
        break;
    case kCheckPortCommand:
        model_->OnCheckPortClicked(PortText());
        break;
    default:
        // IDOK and IDCANCEL of the dialog manager (Enter without a default, Escape): nothing.
        break;
    }
}

bool MainWindow::StationRuns() const {
    return stationProcess_ != nullptr && WaitForSingleObject(stationProcess_, 0) == WAIT_TIMEOUT;
}

void MainWindow::RenderStationCommand() {
    // A station beside a run would try the very port the run holds.
    const bool mayOpen =
        model_ != nullptr && StationViewMayOpen(model_->Options().userLevel, busy_, StationRuns());
    EnableMenuItem(infoMenu_, kStationCommand, MF_BYCOMMAND | (mayOpen ? MF_ENABLED : MF_GRAYED));
}

void MainWindow::OpenStationView() {
    if (!StationViewMayOpen(model_->Options().userLevel, busy_, false))
        return;
    // One station at a time: the one this window started comes to the front instead.
    if (StationRuns()) {
        ShowStationWindow(GetProcessId(stationProcess_));
        return;
    }
    if (stationProcess_ != nullptr) {
        CloseHandle(stationProcess_);
        stationProcess_ = nullptr;
    }
    // The same program with the same options, as a station: it watches the ports on its own, so
    // it does not share this window's run.
    std::wstring commandLine =
        QuotedArgument(ProgramFolder() + L"\\klx56-update.exe") + L" --station";
    for (size_t i = 1; i < setup_.args.size(); ++i)
        commandLine += L" " + QuotedArgument(Wide(setup_.args[i]));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process)) {
        CloseHandle(process.hThread);
        stationProcess_ = process.hProcess;
        RenderStationCommand();
    } else {
        const DWORD error = GetLastError();
        ShowPlainMessage(window_, L"Station view",
                         L"The station view cannot be started: " + Wide(WindowsErrorText(error)));
    }
}

void MainWindow::OnClose() {
    if (closed_ || !model_->MayClose())
        return;
    closed_ = true;
    if (model_->IsBusy()) {
        ShowWindow(window_, SW_HIDE);
        report_.Hide();
        model_->Closing();
    }
    DestroyWindow(window_);
}

LRESULT MainWindow::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Before the model is made (and should it not be made), the window is the system's alone.
    if (model_ == nullptr) {
        if (message == WM_NCDESTROY)
            window_ = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    switch (message) {
    case kNotificationMessage:
        TakeNotifications();
        return 0;
    case WM_TIMER:
        if (wParam == kRepeatTimer) {
            KillTimer(window_, kRepeatTimer);
            model_->OnRepeatPauseElapsed();
            return 0;
        }
        if (wParam == kMailboxTimer) {
            TakeNotifications();
            return 0;
        }
        break;
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_INITMENUPOPUP:
        // The station may have gone since the menu was last drawn.
        if (reinterpret_cast<HMENU>(wParam) == infoMenu_)
            RenderStationCommand();
        break;
    case DM_GETDEFID: {
        // Enter presses the button that has the focus, and Update wherever else the focus is.
        // The dialog manager asks here for every button but the one styled as the default,
        // as no dialog procedure moves that style along with the focus.
        const HWND focus = GetFocus();
        const int id = focus == fileButton_     ? kFileId
                       : focus == closeButton_  ? kCloseId
                       : focus == cancelButton_ ? kCancelId
                                                : kUpdateId;
        return MAKELRESULT(id, DC_HASDEFID);
    }
    case WM_DEVICECHANGE:
        OnDeviceChange(wParam, lParam);
        return TRUE;
    case WM_SETCURSOR:
        if (busyCursor_ && LOWORD(lParam) == HTCLIENT) {
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            return TRUE;
        }
        break;
    case WM_ACTIVATE:
        // The focus comes back to the control that had it.
        if (LOWORD(wParam) == WA_INACTIVE) {
            lastFocus_ = GetFocus();
        } else if (lastFocus_ != nullptr && IsWindow(lastFocus_) && IsWindowVisible(lastFocus_) &&
                   IsWindowEnabled(lastFocus_)) {
            SetFocus(lastFocus_);
            return 0;
        }
        break;
    case WM_MOVE:
    case WM_WINDOWPOSCHANGED:
        report_.DockUnder(window_);
        break;
    case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        LayOut(HIWORD(wParam));
        return 0;
    }
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_QUERYENDSESSION:
        // A log-out or shutdown waits for the update: a logger cut off while it is programmed
        // cannot be used until it has been updated again.
        if (model_->IsBusy()) {
            ShutdownBlockReasonCreate(window_, L"A logger is being updated");
            shutdownBlocked_ = true;
            return FALSE;
        }
        return TRUE;
    case WM_ENDSESSION:
        // The session ends anyway: the run is cancelled and the port closed, as Close does,
        // without asking.
        if (wParam != FALSE && !closed_) {
            closed_ = true;
            ShowWindow(window_, SW_HIDE);
            report_.Hide();
            model_->Closing();
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        window_ = nullptr;
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace klx::win32
