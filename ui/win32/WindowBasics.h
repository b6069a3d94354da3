#pragma once
// What the Win32 windows of klx56-update share: the system's message font at a DPI, text in
// UTF-16, control placement and in-memory dialog templates.

#include "ui/win32/DesignLayout.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace klx {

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

} // namespace klx
