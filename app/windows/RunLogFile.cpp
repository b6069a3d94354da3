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

// Nothing but a file on a disk is a log: a pipe would block, a device (NUL, COM1, CON) would get
// or give bytes that are no log.
std::error_code KindOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(file, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileKindError::Directory;
    switch (::GetFileType(file)) {
    case FILE_TYPE_DISK:
        return {};
    case FILE_TYPE_PIPE:
        return FileKindError::Fifo;
    case FILE_TYPE_CHAR:
        return FileKindError::Device;
    default:
        return FileKindError::NotRegular;
    }
}

// Opens path (links followed) with access and disposition; the handle only when it is a file
// on a disk, else INVALID_HANDLE_VALUE and the reason.
HANDLE OpenRegular(const std::string& path, DWORD access, DWORD disposition,
                   std::error_code& error) {
    const HANDLE file = ::CreateFileW(
        WideFromUtf8(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = LastError();
        return file;
    }
    error = KindOf(file);
    if (error) {
        ::CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

} // namespace

std::error_code CheckRegularOrMissing(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(WideFromUtf8(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        // Nothing there yet: the open creates it, or names its reason.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return {};
        return {static_cast<int>(error), std::system_category()};
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileKindError::Directory;
    // A pipe or a device is told by its handle only; opened without asking for any access.
    std::error_code error;
    const HANDLE file = OpenRegular(path, 0, OPEN_EXISTING, error);
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);
    return error;
}

RunLogFile::RunLogFile(std::string path, Follow follow) : path_(std::move(path)), follow_(follow) {}

RunLogFile::~RunLogFile() {
    if (handle_ != -1)
        ::CloseHandle(HandleOf(handle_));
}

std::error_code RunLogFile::Open() {
    if (handle_ != -1)
        return {};
    return OpenPath();
}

std::error_code RunLogFile::OpenPath() {
    if (const std::error_code error = CheckRegularOrMissing(path_))
        return error;
    // Append data only: every WriteFile goes to the end of the file as one piece, also with
    // other processes appending. Sharing delete, so that the log can be rotated while open.
    std::error_code error;
    const HANDLE file = OpenRegular(path_, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS, error);
    if (file == INVALID_HANDLE_VALUE)
        return error;
    if (handle_ != -1)
        ::CloseHandle(HandleOf(handle_));
    handle_ = reinterpret_cast<intptr_t>(file);
    torn_ = false;
    return {};
}

namespace {

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

} // namespace

std::error_code RunLogFile::FollowPath() {
    const HANDLE held = HandleOf(handle_);
    // A file removed while open waits for its last handle before it leaves the folder: until
    // then its path can be neither opened nor made again, so it is let go of first.
    FILE_STANDARD_INFO standard{};
    const bool removed =
        ::GetFileInformationByHandleEx(held, FileStandardInfo, &standard, sizeof standard) &&
        standard.DeletePending;
    RunLogReopen why = RunLogReopen::Gone;
    if (removed) {
        ::CloseHandle(held);
        handle_ = -1;
    } else {
        const HANDLE there = ::CreateFileW(
            WideFromUtf8(path_).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (there == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            // Anything but "nothing there" tells nothing about the file: the lines go on into
            // the one held.
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
                return {};
        } else {
            BY_HANDLE_FILE_INFORMATION a{};
            BY_HANDLE_FILE_INFORMATION b{};
            const bool known =
                ::GetFileInformationByHandle(there, &a) && ::GetFileInformationByHandle(held, &b);
            ::CloseHandle(there);
            if (!known || SameFile(a, b))
                return {};
            why = RunLogReopen::Replaced;
        }
    }
    if (const std::error_code error = OpenPath())
        return error;
    notice_ = RunLogReopenText(path_, why);
    return {};
}

std::error_code RunLogFile::Append(const std::string& text) {
    if (handle_ != -1 && follow_ == Follow::Path) {
        if (const std::error_code error = FollowPath())
            return error;
    }
    if (const std::error_code error = Open())
        return error;
    const std::string line = (torn_ ? "\n" : "") + text + "\n";
    DWORD written = 0;
    const BOOL wrote = ::WriteFile(HandleOf(handle_), line.data(), static_cast<DWORD>(line.size()),
                                   &written, nullptr);
    const std::error_code error =
        wrote ? std::error_code(ERROR_DISK_FULL, std::system_category()) : LastError();
    if (wrote && written == line.size()) {
        torn_ = false;
        return {};
    }
    // A handle that may only append cannot cut a piece off again: the next line starts on a
    // line of its own, so that only this one is lost.
    if (written > 0)
        torn_ = true;
    return error;
}

RunLogInput::RunLogInput(std::string path) : path_(std::move(path)) {}

RunLogInput::~RunLogInput() {
    if (handle_ != -1)
        ::CloseHandle(HandleOf(handle_));
}

std::error_code RunLogInput::Open() {
    if (handle_ != -1)
        return {};
    if (const std::error_code error = CheckRegularOrMissing(path_))
        return error;
    std::error_code error;
    const HANDLE file = OpenRegular(path_, GENERIC_READ, OPEN_EXISTING, error);
    if (file == INVALID_HANDLE_VALUE)
        return error;
    handle_ = reinterpret_cast<intptr_t>(file);
    return {};
}

std::error_code RunLogInput::Read(char* buffer, size_t size, size_t& got) {
    got = 0;
    if (const std::error_code error = Open())
        return error;
    DWORD n = 0;
    const DWORD asked = static_cast<DWORD>(size > 0x40000000u ? 0x40000000u : size);
    if (!::ReadFile(HandleOf(handle_), buffer, asked, &n, nullptr))
        return LastError();
    got = n;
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
