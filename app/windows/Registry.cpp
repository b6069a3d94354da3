/*
 * Reads registry values as text through keys opened for reading under HKLM or HKCU. Key holds one
 * open handle and closes it when it leaves scope; a null handle means the open failed, and each
 * reader then returns empty or nothing. ReadRegistryValues sizes its buffers once from
 * RegQueryInfoKeyW and walks the values by index, while ReadRegistryValue asks for the size first
 * and then the data. Both pass the raw bytes to AsText, which alone decides what becomes text.
 * RegistryKeyProblem opens the key itself because it needs the failure status, which Key drops.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "app/windows/Registry.h"

#include "link/windows/WinError.h"
#include "link/windows/WinText.h"

#include <cstring>

namespace klx {

namespace {

class Key {
public:
    Key(RegistryRoot root, const std::string& path) {
        const HKEY top =
            root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        // Any failure leaves key_ null, so callers test Get() rather than a status.
        if (::RegOpenKeyExW(top, WideFromUtf8(path).c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~Key() {
        if (key_)
            ::RegCloseKey(key_);
    }
    // Not copyable, so the handle is closed only once.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Only the first size bytes of data are used, even when the buffer is larger.
std::optional<std::string> AsText(DWORD type, const std::vector<BYTE>& data, DWORD size) {
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        // An odd byte count drops the last byte: 7 bytes give 3 characters. REG_EXPAND_SZ text
        // comes back unexpanded.
        std::wstring text(size / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
        // The terminating zero is usually stored with the string, but not always.
        while (!text.empty() && text.back() == L'\0')
            text.pop_back();
        return Utf8FromWide(text);
    }
    case REG_DWORD:
        // A number of any other length gives no text rather than a partial read.
        if (size == sizeof(DWORD)) {
            DWORD value = 0;
            std::memcpy(&value, data.data(), sizeof value);
            return std::to_string(value);
        }
        return std::nullopt;
    case REG_QWORD:
        if (size == sizeof(ULONGLONG)) {
            ULONGLONG value = 0;
            std::memcpy(&value, data.data(), sizeof value);
            return std::to_string(value);
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace

std::vector<RegistryValue> ReadRegistryValues(RegistryRoot root, const std::string& keyPath) {
    std::vector<RegistryValue> values;
    Key key(root, keyPath);
    if (!key.Get())
        return values;
    DWORD count = 0, longestName = 0, longestData = 0;
    if (::RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                           &longestName, &longestData, nullptr, nullptr) != ERROR_SUCCESS)
        return values;
    // The longest name is counted in characters without its terminator, hence the extra one.
    std::wstring name(longestName + 1, L'\0');
    std::vector<BYTE> data(longestData + sizeof(wchar_t));
    for (DWORD i = 0; i < count; ++i) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const LSTATUS status = ::RegEnumValueW(key.Get(), i, name.data(), &nameLength, nullptr,
                                               &type, data.data(), &size);
        // A value written between the query and here may not fit; it is read on the next call.
        if (status != ERROR_SUCCESS)
            continue;
        // nameLength now holds the characters written, without the terminator.
        values.push_back({Utf8FromWide(std::wstring_view(name.data(), nameLength)),
                          AsText(type, data, size), type == REG_SZ || type == REG_EXPAND_SZ});
    }
    return values;
}

std::optional<std::string> ReadRegistryValue(RegistryRoot root, const std::string& keyPath,
                                             const std::string& name) {
    Key key(root, keyPath);
    if (!key.Get())
        return std::nullopt;
    const std::wstring wideName = WideFromUtf8(name);
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(key.Get(), wideName.c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // The extra wide character lets a value that grew by up to two bytes since the size query
    // still fit; a larger growth fails the second query and gives nothing.
    std::vector<BYTE> data(size + sizeof(wchar_t));
    if (::RegQueryValueExW(key.Get(), wideName.c_str(), nullptr, &type, data.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return AsText(type, data, size);
}

std::optional<std::string> RegistryKeyProblem(RegistryRoot root, const std::string& keyPath) {
    const HKEY top = root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    HKEY key = nullptr;
    const LSTATUS status = ::RegOpenKeyExW(top, WideFromUtf8(keyPath).c_str(), 0, KEY_READ, &key);
    if (status == ERROR_SUCCESS) {
        ::RegCloseKey(key);
        return std::nullopt;
    }
    // A missing key is no problem here, as the readers already treat it as empty.
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND)
        return std::nullopt;
    return WindowsErrorText(static_cast<uint32_t>(status));
}

} // namespace klx
