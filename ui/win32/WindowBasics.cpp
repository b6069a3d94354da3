/*
 * Small Win32 helpers shared by the program's windows: class registration, DPI-aware fonts and
 * sizes, monitor work areas, UTF-8/UTF-16 text, command-line quoting, a microsecond clock and
 * controlless modal dialogs. Each function stands alone and keeps no state between calls.
 */
#include "ui/win32/WindowBasics.h"

#include "link/windows/WinText.h"

#include <vector>

namespace klx::win32 {

void RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc, WindowKind kind) {
    WNDCLASSEXW type{};
    type.cbSize = sizeof(type);
    type.lpfnWndProc = proc;
    type.hInstance = instance;
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.lpszClassName = name;
    if (kind == WindowKind::DrawnControl) {
        type.style = CS_HREDRAW | CS_VREDRAW;
    } else {
        // A system colour brush is given as the colour index plus one; the icons come from
        // resource number 1.
        type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        type.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
        type.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                     GetSystemMetrics(SM_CXSMICON),
                                                     GetSystemMetrics(SM_CYSMICON), 0));
    }
    // The result is not checked, so registering a name a second time fails without notice.
    RegisterClassExW(&type);
}

HMENU ControlId(int id) {
    return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
}

void SetEnabled(HWND control, bool enabled) {
    // IsWindowEnabled returns a BOOL, so it is compared with FALSE before being matched against
    // the bool.
    if ((IsWindowEnabled(control) != FALSE) != enabled)
        EnableWindow(control, enabled ? TRUE : FALSE);
}

int64_t MonotonicMicroseconds() {
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // Counts times a million are computed in double, so the product cannot overflow 64 bits; e.g.
    // 25,000,000 counts at 10,000,000 per second give 2,500,000.
    return static_cast<int64_t>(static_cast<double>(now.QuadPart) * 1e6 /
                                static_cast<double>(frequency.QuadPart));
}

HFONT MessageFontForDpi(int dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi))
        return CreateFontIndirectW(&metrics.lfMessageFont);
    // Older systems: the font at 96 per inch, scaled.
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        // lfHeight is negative for a character height, and MulDiv keeps the sign: -12 at 144 DPI
        // gives -18.
        metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpi, 96);
        return CreateFontIndirectW(&metrics.lfMessageFont);
    }
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

int WindowDpi(HWND window) {
    const UINT dpi = window != nullptr ? GetDpiForWindow(window) : GetDpiForSystem();
    // Both calls return 0 on failure, which falls back to 96.
    return dpi != 0 ? static_cast<int>(dpi) : 96;
}

RECT WorkAreaOf(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    // MONITOR_DEFAULTTOPRIMARY gives a window that is on no monitor the primary monitor's work
    // area; the whole screen is used only when GetMonitorInfoW fails.
    if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &info))
        return info.rcWork;
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return area;
}

std::wstring Wide(std::string_view utf8) {
    return WideFromUtf8(utf8);
}

std::string Utf8(std::wstring_view text) {
    return Utf8FromWide(text);
}

std::wstring QuotedArgument(std::wstring_view argument) {
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count double before a quote only; the quote itself is escaped.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

std::wstring WithCrLf(std::wstring_view text) {
    std::wstring result;
    result.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        // A LF that already follows a CR is left alone, so "a\r\nb" is unchanged while "a\nb"
        // becomes "a\r\nb".
        if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r'))
            result += L'\r';
        result += text[i];
    }
    return result;
}

std::wstring WindowText(HWND window) {
    // The extra character leaves room for the terminator; the resize then keeps only the
    // characters actually copied.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

void MoveTo(HWND control, const PixelRect& rect) {
    SetWindowPos(control, nullptr, rect.left, rect.top, rect.width, rect.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

SIZE OuterSize(HWND window, int clientWidth, int clientHeight, int dpi) {
    RECT rect{0, 0, clientWidth, clientHeight};
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    // For a child window GetMenu returns the control's number rather than a menu, so a menu counts
    // only for windows without WS_CHILD.
    const bool menu = GetMenu(window) != nullptr && (style & WS_CHILD) == 0;
    AdjustWindowRectExForDpi(&rect, style, menu, exStyle, static_cast<UINT>(dpi));
    return {rect.right - rect.left, rect.bottom - rect.top};
}

INT_PTR RunModalDialog(HWND owner, DWORD style, DLGPROC proc, LPARAM param) {
    // DLGTEMPLATE, then empty menu, class and title arrays; DWORD-aligned.
    std::vector<DWORD> buffer(16, 0);
    auto* dialog = reinterpret_cast<DLGTEMPLATE*>(buffer.data());
    dialog->style = style;
    dialog->cdit = 0;
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog, owner, proc, param);
}

} // namespace klx::win32
