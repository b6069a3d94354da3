#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "app/RunLog.h"
#include "link/windows/WinText.h"

namespace klx {

namespace {

HANDLE HandleOf(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

std::error_code LastError() {
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

} // namespace

RunLogFile::RunLogFile(std::string path) : path_(std::move(path)) {}

RunLogFile::~RunLogFile() {
    if (handle_ != -1)
        ::CloseHandle(HandleOf(handle_));
}

std::error_code RunLogFile::Open() {
    if (handle_ != -1)
        return {};
    // Append data only: every WriteFile goes to the end of the file as one piece, also with
    // other processes appending.
    const HANDLE file = ::CreateFileW(WideFromUtf8(path_).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return LastError();
    handle_ = reinterpret_cast<intptr_t>(file);
    return {};
}

std::error_code RunLogFile::Append(const std::string& text) {
    if (const std::error_code error = Open())
        return error;
    const std::string line = text + "\n";
    DWORD written = 0;
    if (!::WriteFile(HandleOf(handle_), line.data(), static_cast<DWORD>(line.size()), &written,
                     nullptr))
        return LastError();
    if (written != line.size())
        return {ERROR_DISK_FULL, std::system_category()};
    return {};
}

std::string ComputerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &size))
        return {};
    return Utf8FromWide(std::wstring_view(name, size));
}

} // namespace klx
