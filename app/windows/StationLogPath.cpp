#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "app/StationLogPath.h"
#include "link/windows/WinText.h"

#include <filesystem>

namespace klx {

// The user's local application data as the system knows it (not the roaming profile: a bench's
// log belongs to the machine it was written on).
std::string DefaultStationLogPath(std::error_code& error) {
    error.clear();
    PWSTR known = nullptr;
    const HRESULT result =
        ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &known);
    std::wstring base = SUCCEEDED(result) && known ? std::wstring(known) : std::wstring();
    ::CoTaskMemFree(known);
    if (base.empty()) {
        error = std::error_code(static_cast<int>(HRESULT_CODE(result)), std::system_category());
        if (!error)
            error = std::make_error_code(std::errc::no_such_file_or_directory);
        return {};
    }
    const std::filesystem::path folder = std::filesystem::path(base) / L"KLX56";
    std::filesystem::create_directories(folder, error);
    if (!error && !std::filesystem::is_directory(folder, error) && !error)
        error = std::make_error_code(std::errc::not_a_directory);
    return Utf8FromWide((folder / L"runs.log").wstring());
}

} // namespace klx
