#include "ui/win32/ReportWindow.h"

#include "app/NotificationTexts.h"
#include "ui/win32/WindowBasics.h"

namespace klx::win32 {

namespace {

const wchar_t* const kReportClass = L"Klx56ReportWindow";
constexpr UINT_PTR kFlushTimer = 1;
constexpr UINT kFlushMs = 100;
constexpr DWORD kReportStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

} // namespace

ReportWindow::~ReportWindow() {
    if (window_ != nullptr)
        DestroyWindow(window_);
    if (font_ != nullptr)
        DeleteObject(font_);
}

void ReportWindow::RegisterType(HINSTANCE instance) {
    RegisterWindowClass(instance, kReportClass, OwnerProc<ReportWindow>, WindowKind::TopLevel);
}

void ReportWindow::Create(HWND mainWindow, bool shown) {
    window_ =
        CreateWindowExW(0, kReportClass, L"Report", kReportStyle, CW_USEDEFAULT, CW_USEDEFAULT, 100,
                        100, mainWindow, nullptr, GetModuleHandleW(nullptr), this);
    if (window_ == nullptr)
        return;
    // No close box: nothing would show the report again.
    EnableMenuItem(GetSystemMenu(window_, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    text_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                            WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE |
                                ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_NOHIDESEL,
                            0, 0, 0, 0, window_, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(text_, EM_SETLIMITTEXT, 0, 0);
    const int dpi = WindowDpi(mainWindow);
    ApplyDpi(dpi);
    // As wide as the main window; the design height (472 x 186 design pixels of client area).
    RECT outer;
    GetWindowRect(mainWindow, &outer);
    const SIZE size = OuterSize(window_, FromDesign120(472, dpi), FromDesign120(186, dpi), dpi);
    SetWindowPos(window_, nullptr, outer.left, outer.bottom, outer.right - outer.left, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (shown)
        ShowWindow(window_, SW_SHOWNOACTIVATE);
}

void ReportWindow::ApplyDpi(int dpi) {
    HFONT old = font_;
    font_ = MessageFontForDpi(dpi);
    SendMessageW(text_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    if (old != nullptr)
        DeleteObject(old);
}

void ReportWindow::DockUnder(HWND mainWindow) {
    if (window_ == nullptr)
        return;
    RECT outer;
    GetWindowRect(mainWindow, &outer);
    RECT own;
    GetWindowRect(window_, &own);
    if (own.left == outer.left && own.top == outer.bottom)
        return;
    // The report keeps the size the user gave it.
    SetWindowPos(window_, nullptr, outer.left, outer.bottom, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ReportWindow::Add(const std::string& line) {
    if (text_ == nullptr)
        return;
    // Stamped now, shown with the next batch: an edit control takes a few lines at once far
    // faster than one at a time, and a run reports hundreds of steps a second.
    if (!pending_.empty() || GetWindowTextLengthW(text_) > 0)
        pending_ += L"\r\n";
    pending_ += WithCrLf(Wide(FormatReportLineNow(line)));
    if (!flushDue_) {
        flushDue_ = true;
        SetTimer(window_, kFlushTimer, kFlushMs, nullptr);
    }
}

void ReportWindow::Flush() {
    flushDue_ = false;
    KillTimer(window_, kFlushTimer);
    if (text_ == nullptr || pending_.empty())
        return;
    const int length = GetWindowTextLengthW(text_);
    SendMessageW(text_, EM_SETSEL, length, length);
    SendMessageW(text_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(pending_.c_str()));
    pending_.clear();
    // The newest line is the one the user wants to see, from its start, whatever was scrolled to
    // before.
    const LRESULT lastLine = SendMessageW(text_, EM_GETLINECOUNT, 0, 0) - 1;
    const LRESULT lineStart = SendMessageW(text_, EM_LINEINDEX, lastLine, 0);
    SendMessageW(text_, EM_SETSEL, lineStart, lineStart);
    SendMessageW(text_, EM_SCROLLCARET, 0, 0);
    SendMessageW(text_, WM_HSCROLL, SB_LEFT, 0);
}

void ReportWindow::Clear() {
    pending_.clear();
    if (text_ != nullptr)
        SetWindowTextW(text_, L"");
}

void ReportWindow::Hide() {
    if (window_ != nullptr)
        ShowWindow(window_, SW_HIDE);
}

LRESULT ReportWindow::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        if (text_ != nullptr)
            MoveWindow(text_, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case WM_TIMER:
        if (wParam == kFlushTimer) {
            Flush();
            return 0;
        }
        break;
    case WM_SETCURSOR:
        if (busyCursor_ && LOWORD(lParam) == HTCLIENT) {
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            return TRUE;
        }
        break;
    case WM_CLOSE:
        // A window manager that offers a close box anyway must not hide it.
        return 0;
    case WM_DPICHANGED: {
        ApplyDpi(HIWORD(wParam));
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_NCDESTROY:
        window_ = nullptr;
        text_ = nullptr;
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace klx::win32
