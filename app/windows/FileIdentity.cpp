// The identity of a file on Windows: the volume's serial number and the file's index, read from a
// handle opened through every link without asking for any access to the file.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "app/FileIdentity.h"
#include "link/windows/WinText.h"

#include <optional>

namespace klx {

namespace {

struct FileId {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
};

std::optional<FileId> IdOf(const std::string& path) {
    // Sharing everything, so that a file another program holds open can still be compared.
    const HANDLE file = ::CreateFileW(WideFromUtf8(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL known = ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
    if (!known)
        return std::nullopt;
    return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

} // namespace

bool SameFile(const std::string& first, const std::string& second) {
    const std::optional<FileId> a = IdOf(first);
    const std::optional<FileId> b = IdOf(second);
    return a && b && a->volume == b->volume && a->indexHigh == b->indexHigh &&
           a->indexLow == b->indexLow;
}

} // namespace klx
