/*
 * Turns Windows error codes into std::error_code values in one "windows" category, built once from
 * WindowsCodeText for the message and WindowsCondition for the portable std::errc a code stands
 * for. WindowsError and LastWindowsError wrap a code in that category, and WindowsErrorText
 * supplies the system's own text for it.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "link/windows/WinError.h"

#include "link/ErrorCategory.h"
#include "link/windows/WinText.h"

namespace klx {

namespace {

std::string WindowsCodeText(int code) {
    return WindowsErrorText(static_cast<uint32_t>(code));
}

// A code not listed here gives nothing, so it maps to no portable condition.
std::optional<std::errc> WindowsCondition(int code) {
    switch (static_cast<DWORD>(code)) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        // A COM port is opened exclusively; Windows refuses a second opener with "access
        // denied", whoever holds it.
        return std::errc::device_or_resource_busy;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
        return std::errc::no_such_file_or_directory;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return std::errc::invalid_argument;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return std::errc::not_enough_memory;
    default:
        return std::nullopt;
    }
}

} // namespace

const std::error_category& WindowsErrorCategory() {
    // A function-local static is built on first use, so every code shares the same category
    // object.
    static const ErrorCategory category("windows", WindowsCodeText, WindowsCondition);
    return category;
}

std::error_code WindowsError(uint32_t code) {
    return {static_cast<int>(code), WindowsErrorCategory()};
}

std::error_code LastWindowsError() {
    return WindowsError(::GetLastError());
}

std::string WindowsErrorText(uint32_t code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the buffer itself, hence the pointer-to-pointer
    // cast. The returned length counts wide characters and is zero on failure.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer) {
        std::wstring_view wide(buffer, length);
        // Trims the trailing line break, spaces and full stop, so "Access is denied.\r\n" becomes
        // "Access is denied".
        while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' ||
                                 wide.back() == L' ' || wide.back() == L'.'))
            wide.remove_suffix(1);
        text = Utf8FromWide(wide);
    }
    if (buffer)
        ::LocalFree(buffer);
    // An unknown code, or text that converts to nothing, gives "Windows error 1234" rather than an
    // empty message.
    if (text.empty())
        text = "Windows error " + std::to_string(code);
    return text;
}

} // namespace klx
