// The port list and the user settings from the registry, each against a key of its own that the
// test writes and removes.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "app/InternalMode.h"
#include "app/PortList.h"
#include "app/windows/RegistryDeviceMap.h"
#include "app/windows/RegistryUserSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace klx {
namespace {

// Each test works in a key of its own under HKEY_CURRENT_USER, named with the process id so that
// two test processes never share values; any subkey a test adds lies below it, so one tree delete
// in TearDown leaves nothing behind.
class RegistryTest : public testing::Test {
protected:
    void SetUp() override {
        keyPath_ = "Software\\Orvanta\\KlxTest" + std::to_string(::GetCurrentProcessId());
        // KEY_ALL_ACCESS lets SetText and SetNumber write through key_; if the key cannot be made,
        // the failed assertion ends the test before anything is read.
        ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, keyPath_.c_str(), 0, nullptr, 0,
                                    KEY_ALL_ACCESS, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    // RegDeleteTreeA also removes the subkeys below the key, such as the one the settings test
    // makes at "\\Made".
    void TearDown() override {
        ::RegCloseKey(key_);
        ::RegDeleteTreeA(HKEY_CURRENT_USER, keyPath_.c_str());
    }

    // The size passed is in bytes and counts the terminating null: L"COM5" is 4 characters plus 1,
    // times the 2-byte wchar_t of Windows, so 10 bytes.
    void SetText(const std::wstring& name, const std::wstring& data) {
        ASSERT_EQ(::RegSetValueExW(key_, name.c_str(), 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(data.c_str()),
                                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    // Stores the raw bytes of value under whatever type is given, so a test can label a number
    // REG_DWORD, REG_QWORD or REG_BINARY; the size comes from T, 4 bytes for DWORD and 8 for
    // uint64_t.
    template <typename T> void SetNumber(const std::wstring& name, DWORD type, T value) {
        ASSERT_EQ(::RegSetValueExW(key_, name.c_str(), 0, type,
                                   reinterpret_cast<const BYTE*>(&value), sizeof value),
                  ERROR_SUCCESS);
    }

    std::string keyPath_;
    HKEY key_ = nullptr;
};

// The registry does not promise an order of the values; the list keeps the one it gives.
TEST_F(RegistryTest, ThePortListHoldsThePortsOfTheVirtualComPortDriver) {
    // Six values: two drivers' VCP names, one of them in lower case, two of other drivers, a
    // number and an empty text.
    SetText(L"\\Device\\Serial0", L"COM1");
    SetText(L"\\Device\\VCP0", L"COM5");
    SetText(L"\\Device\\BthModem0", L"COM3");
    SetText(L"\\Device\\vcp1", L"COM12");
    SetNumber<DWORD>(L"\\Device\\VCP2", REG_DWORD, 7); // not a port name
    SetText(L"\\Device\\VCP3", L"");

    const RegistryDeviceMap map(RegistryRoot::CurrentUser, keyPath_);
    const std::vector<DeviceMapEntry> entries = map.Read();
    // The map keeps the four text values that hold a port name, whatever the driver; the number
    // and the empty text are dropped.
    ASSERT_EQ(entries.size(), 4u);
    const auto vcp0 = std::find_if(entries.begin(), entries.end(),
                                   [](const DeviceMapEntry& e) { return e.portName == "COM5"; });
    ASSERT_NE(vcp0, entries.end());
    EXPECT_EQ(vcp0->kernelName, "\\Device\\VCP0");

    // Filled beforehand, so the result shows that FillPortList replaces the list rather than
    // adding to it, and keeps only the VCP ports, whatever the case of their names.
    std::vector<std::string> ports = {"stale"};
    FillPortList(map, ports);
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ(ports, (std::vector<std::string>{"COM12", "COM5"}));
}

TEST_F(RegistryTest, AMissingMapGivesAnEmptyList) {
    const RegistryDeviceMap map(RegistryRoot::CurrentUser, keyPath_ + "\\Missing");
    EXPECT_TRUE(map.Read().empty());
}

// What the window's QSettings or a technician's regedit leaves under the key.
TEST_F(RegistryTest, TheInternalModeIsReadFromTheValueInternInEveryFormItMayHave) {
    const RegistryUserSettings settings(keyPath_);
    EXPECT_FALSE(settings.Value("intern"));
    EXPECT_FALSE(IsInternalMode(settings));

    // The decimal text of the access value, as a string value in the registry would hold it.
    const std::wstring access = std::to_wstring(InternalModeAccessValue());
    struct Case {
        const char* what;
        std::function<void()> write;
        bool internal;
    };
    // Every case overwrites the same value, so each check sees only the form its own case wrote;
    // REG_BINARY holding the bytes of the right number still does not count.
    const Case cases[] = {
        {"string", [&] { SetText(L"intern", access); }, true},
        {"string with blanks", [&] { SetText(L"intern", L" " + access + L" "); }, true},
        {"32-bit number",
         [&] { SetNumber<DWORD>(L"intern", REG_DWORD, InternalModeAccessValue()); }, true},
        {"64-bit number",
         [&] { SetNumber<uint64_t>(L"intern", REG_QWORD, InternalModeAccessValue()); }, true},
        {"other number", [&] { SetNumber<DWORD>(L"intern", REG_DWORD, 1); }, false},
        {"other text", [&] { SetText(L"intern", L"yes"); }, false},
        {"binary", [&] { SetNumber<DWORD>(L"intern", REG_BINARY, InternalModeAccessValue()); },
         false},
    };
    for (const Case& c : cases) {
        c.write();
        EXPECT_EQ(IsInternalMode(settings), c.internal) << c.what;
    }
}

// The window keeps its recent ports there: a value written is the text read back, in a key that
// is made when missing.
TEST_F(RegistryTest, AValueWrittenIsReadBackAndItsKeyIsMadeWhenMissing) {
    // The second path does not exist until SetValue makes it; the fixture's tree delete removes it
    // again.
    for (const std::string& path : {keyPath_, keyPath_ + "\\Made"}) {
        SCOPED_TRACE(path);
        RegistryUserSettings settings(path);
        // An empty value and one whose bytes go beyond ASCII must read back equal to what was
        // written, like the plain one.
        for (const std::string value : {"socket://10.0.0.7:4001 rfc2217://bench-2:2217", "",
                                        "\xC3\xBCnic\xC3\xB6"
                                        "de"}) {
            ASSERT_FALSE(settings.SetValue("recentPorts", value));
            EXPECT_EQ(settings.Value("recentPorts"), value);
        }
    }
}

} // namespace
} // namespace klx
