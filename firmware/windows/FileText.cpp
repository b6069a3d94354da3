#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "firmware/FileText.h"

#include "firmware/FirmwareFile.h"

namespace klx {
namespace {

// The reason alone: every caller names the file in its own words around it.
[[noreturn]] void Raise(const std::string&, const std::string& reason) {
    throw FileReadError(reason);
}

// The system's text for the calling thread's last error, in UTF-8.
std::string LastErrorText() {
    const DWORD code = ::GetLastError();
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer) {
        DWORD end = length;
        while (end > 0 && (buffer[end - 1] == L'\n' || buffer[end - 1] == L'\r' ||
                           buffer[end - 1] == L' ' || buffer[end - 1] == L'.'))
            --end;
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(end), nullptr,
                                               0, nullptr, nullptr);
        text.resize(static_cast<size_t>(size > 0 ? size : 0));
        if (size > 0)
            ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(end), text.data(), size,
                                  nullptr, nullptr);
    }
    if (buffer)
        ::LocalFree(buffer);
    return text.empty() ? "Windows error " + std::to_string(code) : text;
}

std::wstring WidePath(const std::string& fileName) {
    const int size = static_cast<int>(fileName.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, fileName.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, fileName.data(), size, wide.data(), length);
    return wide;
}

class FileHandle {
public:
    explicit FileHandle(HANDLE h) : h_(h) {}
    ~FileHandle() {
        if (h_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(h_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE Get() const { return h_; }

private:
    HANDLE h_;
};

} // namespace

std::string ReadFileText(const std::string& fileName) {
    if (fileName.empty()) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        Raise(fileName, LastErrorText());
    }
    const std::wstring path = WidePath(fileName);
    // A directory can only be opened with backup semantics, so asking for its attributes first
    // gives the clearer reason.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        Raise(fileName, "it is a directory");
    // Others may read the file at the same time, and may even write it: the size check below
    // keeps a growing file from getting past the limit.
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE)
        Raise(fileName, LastErrorText());
    // A pipe or a device (NUL, CON, COM1) would block or never end.
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK)
        Raise(fileName, "it is not a regular file");
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size))
        Raise(fileName, LastErrorText());
    if (static_cast<unsigned long long>(size.QuadPart) > kMaxFirmwareFileSize)
        Raise(fileName, "the file is too large for a firmware file");

    std::string text;
    text.reserve(static_cast<size_t>(size.QuadPart));
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr))
            Raise(fileName, LastErrorText());
        if (got == 0)
            break;
        text.append(buffer, got);
        if (text.size() > kMaxFirmwareFileSize)
            Raise(fileName, "the file is too large for a firmware file");
    }
    return text;
}

} // namespace klx
