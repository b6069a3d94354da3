#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "firmware/Signature.h"

#include <string>

namespace klx {

namespace {

std::string Utf8(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string out(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back(); // the terminating NUL
    return out;
}

} // namespace

// Under the machine's ProgramData folder, which only administrators may change, as the system
// knows it: the ProgramData variable is the user's to set and would let any user bring a key of
// their own. Should the system not say, its usual place.
std::string MachineTrustedKeyFolder() {
    std::string base = "C:\\ProgramData";
    PWSTR path = nullptr;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DEFAULT, nullptr, &path))) {
        const std::string known = Utf8(path);
        if (!known.empty())
            base = known;
    }
    ::CoTaskMemFree(path);
    return base + "\\KLX56\\trusted-keys";
}

} // namespace klx
