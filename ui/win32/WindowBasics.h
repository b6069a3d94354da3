#pragma once
// What the Win32 windows of klx56-update share: their window classes and procedures, the
// system's message font at a DPI, text in UTF-16, control placement and in-memory dialog
// templates.

#include "ui/win32/DesignLayout.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace klx::win32 {

// What a window class of this program is for: a top-level window (the dialog ground and the
// program's icon) or a control that draws itself whole (drawn again when its size changes, no
// ground of the system's, so that it does not flicker).
enum class WindowKind { TopLevel, DrawnControl };

// Registers the class name for proc, once per program.
void RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc, WindowKind kind);

// The procedure of a class whose windows each belong to an object of Owner: the object is
// CreateWindowExW's last argument, and every message from WM_NCCREATE on goes to its
// OnMessage(window, message, wParam, lParam). Owner befriends OwnerProc<Owner> to keep OnMessage
// its own.
template <typename Owner>
LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Owner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    return self->OnMessage(window, message, wParam, lParam);
}

// A child control's number, as CreateWindowExW takes it in place of a menu.
HMENU ControlId(int id);
// Enables or greys control, touching it only when that changes something.
void SetEnabled(HWND control, bool enabled);

// A monotonic clock in microseconds, for the times from a run's post to the screen.
int64_t MonotonicMicroseconds();

// The font of the system's message boxes at dpi; the caller deletes it.
HFONT MessageFontForDpi(int dpi);

// The DPI the window is shown at (96 where the system cannot say).
int WindowDpi(HWND window);

// The work area of the monitor the window is on (the whole screen when it is on none).
RECT WorkAreaOf(HWND window);

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view text);
// Line breaks as static and edit controls take them: CR LF.
std::wstring WithCrLf(std::wstring_view text);
// One argument as a program's command line must hold it so that the C runtime's and
// CommandLineToArgvW's split gives it back whole: quoted, its quotes escaped and the
// backslashes before a quote (and before the closing one) doubled.
std::wstring QuotedArgument(std::wstring_view argument);

std::wstring WindowText(HWND window);

void MoveTo(HWND control, const PixelRect& rect);

// The outer size of a window whose client area is clientWidth x clientHeight.
SIZE OuterSize(HWND window, int clientWidth, int clientHeight, int dpi);

// Shows a modal dialog without controls of its own: proc makes them in WM_INITDIALOG. Keyboard
// handling (Tab, Enter for the default button, Escape as IDCANCEL) comes with the dialog manager.
INT_PTR RunModalDialog(HWND owner, DWORD style, DLGPROC proc, LPARAM param);

} // namespace klx::win32
