/*
 * Keeps settings as string values under one registry key. Reads go through ReadRegistryValue, so a
 * number stored there comes back as decimal text, and writes open the key for setting values only.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "app/windows/RegistryUserSettings.h"

#include "link/windows/WinText.h"

namespace klx {

std::optional<std::string> RegistryUserSettings::Value(const std::string& key) const {
    return ReadRegistryValue(root_, keyPath_, key);
}

std::error_code RegistryUserSettings::SetValue(const std::string& key, const std::string& value) {
    const HKEY top = root_ == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    HKEY opened = nullptr;
    // Creates the whole path when it is missing; a failure is returned as the Windows status in
    // system_category.
    LSTATUS status = ::RegCreateKeyExW(top, WideFromUtf8(keyPath_).c_str(), 0, nullptr, 0,
                                       KEY_SET_VALUE, nullptr, &opened, nullptr);
    if (status != ERROR_SUCCESS)
        return {static_cast<int>(status), std::system_category()};
    const std::wstring data = WideFromUtf8(value);
    // The size counts the terminating zero: "abc" is written as 8 bytes.
    status = ::RegSetValueExW(opened, WideFromUtf8(key).c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(data.c_str()),
                              static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(opened);
    // The key is already closed here, so a failed write leaves no handle open.
    if (status != ERROR_SUCCESS)
        return {static_cast<int>(status), std::system_category()};
    return {};
}

std::optional<std::string> RegistryUserSettings::Problem() const {
    std::optional<std::string> reason = RegistryKeyProblem(root_, keyPath_);
    if (!reason)
        return std::nullopt;
    const char* top = root_ == RegistryRoot::LocalMachine ? "HKLM\\" : "HKCU\\";
    return "cannot read " + std::string(top) + keyPath_ + ": " + *reason;
}

std::unique_ptr<UserSettings> OpenUserSettings() {
    return std::make_unique<RegistryUserSettings>();
}

std::unique_ptr<UserSettings> OpenMachineSettings() {
    // The same key path, under HKLM instead of HKCU.
    return std::make_unique<RegistryUserSettings>(kUserSettingsKey, RegistryRoot::LocalMachine);
}

} // namespace klx
