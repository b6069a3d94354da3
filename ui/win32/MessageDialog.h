#pragma once
// The program's own message and question dialogs. A question needs its own dialog: the system's
// Yes/No message box cannot make Escape answer No, and its default button cannot follow the
// question. Both wrap long texts (see MessageLayout.h).

#include <windows.h>

#include <string>

namespace klx::win32 {

// Yes and No under the title "Confirm" with the question icon; the default button (Enter) is No
// when noIsDefault, else Yes; Escape and the close box answer No. True only for Yes.
bool AskYesNo(HWND owner, const std::wstring& question, bool noIsDefault);

// A plain message with an OK button and no icon.
void ShowPlainMessage(HWND owner, const std::wstring& title, const std::wstring& text);

} // namespace klx::win32
