#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "firmware/Signature.h"

#include <string>

namespace klx {

// Under the machine's ProgramData folder, which only administrators may change; its usual place
// when the variable is missing.
std::string MachineTrustedKeyFolder() {
    std::wstring base(MAX_PATH, L'\0');
    DWORD length =
        ::GetEnvironmentVariableW(L"ProgramData", base.data(), static_cast<DWORD>(base.size()));
    if (length > base.size()) {
        base.resize(length);
        length =
            ::GetEnvironmentVariableW(L"ProgramData", base.data(), static_cast<DWORD>(base.size()));
    }
    if (length == 0 || length > base.size())
        base = L"C:\\ProgramData";
    else
        base.resize(length);
    const std::wstring folder = base + L"\\KLX56\\trusted-keys";
    const int size = ::WideCharToMultiByte(
        CP_UTF8, 0, folder.data(), static_cast<int>(folder.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, folder.data(), static_cast<int>(folder.size()),
                              text.data(), size, nullptr, nullptr);
    return text;
}

} // namespace klx
