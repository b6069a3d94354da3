#include "ui/win32/StartupOutput.h"

#include "ui/win32/WindowBasics.h"

#include <windows.h>

namespace klx::win32 {

namespace {

bool WriteAll(HANDLE handle, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        DWORD done = 0;
        if (!WriteFile(handle, bytes.data() + written, static_cast<DWORD>(bytes.size() - written),
                       &done, nullptr) ||
            done == 0)
            return false;
        written += done;
    }
    return true;
}

bool WriteToConsole(HANDLE console, const std::wstring& text) {
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode))
        return false;
    DWORD written = 0;
    return WriteConsoleW(console, text.c_str(), static_cast<DWORD>(text.size()), &written,
                         nullptr) != FALSE;
}

} // namespace

void WriteStartupText(StartupStream stream, const std::string& text) {
    const std::wstring lines = WithCrLf(Wide(text));
    HANDLE handle =
        GetStdHandle(stream == StartupStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        const DWORD type = GetFileType(handle);
        if ((type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) && WriteAll(handle, Utf8(lines)))
            return;
        // A console, or a character device that is none (the terminal a program under Wine
        // was started from, the NUL device).
        if (type == FILE_TYPE_CHAR &&
            (WriteToConsole(handle, lines) || WriteAll(handle, Utf8(lines))))
            return;
    }
    // Started from a console window: write into it. Its prompt has already come back, as for
    // every program of the GUI subsystem.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        HANDLE console =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        const bool done =
            console != INVALID_HANDLE_VALUE && WriteToConsole(console, L"\r\n" + lines);
        if (console != INVALID_HANDLE_VALUE)
            CloseHandle(console);
        FreeConsole();
        if (done)
            return;
    }
    MessageBoxW(nullptr, lines.c_str(), L"klx56-update",
                MB_OK | (stream == StartupStream::Error ? MB_ICONERROR : MB_ICONINFORMATION));
}

} // namespace klx::win32
