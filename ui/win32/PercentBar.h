#pragma once
// The progress bar with its percentage drawn in it (the system's bar draws no text): filled to
// the value, the text centred, in the selection colours over the filled part. A text of its own
// ("Cancelled") stands instead of the percentage.

#include <windows.h>

#include <string>

namespace klx::win32 {

// The window class; registered once per program.
void RegisterPercentBarClass(HINSTANCE instance);
extern const wchar_t* const kPercentBarClass;

// value 0 to 100; an empty text shows "value%". The window text follows what is shown.
void SetPercentBar(HWND bar, int value, const std::wstring& text);

} // namespace klx::win32
