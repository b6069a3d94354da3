// The machine's trust under a hostile environment: a user who points the ProgramData variable
// at a folder of their own, holding a key of their own, gains nothing.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "app/FirmwareTrust.h"
#include "app/windows/RegistryUserSettings.h"
#include "firmware/Signature.h"
#include "link/windows/WinText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace klx {
namespace {

// Any minisign public key; its ID is what the test looks for.
constexpr const char* kUsersKey = "untrusted comment: minisign public key CC1709FAD483DEB1\n"
                                  "RWSx3oPU+gkXzOAK0GN2P0PNLCNKRUPuaN8EThcw2qFPkhfSaL78DSIF\n";

std::string KnownProgramData() {
    PWSTR path = nullptr;
    std::string text;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DEFAULT, nullptr, &path)))
        text = Utf8FromWide(path);
    ::CoTaskMemFree(path);
    return text;
}

class HostileProgramData : public testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("klx-programdata-" + std::to_string(::GetCurrentProcessId()));
        std::filesystem::create_directories(folder_ / "KLX56" / "trusted-keys");
        std::ofstream(folder_ / "KLX56" / "trusted-keys" / "mine.pub") << kUsersKey;
        wchar_t old[MAX_PATH] = {};
        const DWORD length = ::GetEnvironmentVariableW(L"ProgramData", old, MAX_PATH);
        if (length > 0 && length < MAX_PATH)
            old_ = old;
        ASSERT_TRUE(::SetEnvironmentVariableW(L"ProgramData", folder_.wstring().c_str()));
    }
    void TearDown() override {
        ::SetEnvironmentVariableW(L"ProgramData", old_ ? old_->c_str() : nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path folder_;
    std::optional<std::wstring> old_;
};

TEST_F(HostileProgramData, TheMachinesKeyFolderDoesNotFollowTheVariable) {
    const std::string known = KnownProgramData();
    ASSERT_FALSE(known.empty());
    EXPECT_EQ(MachineTrustedKeyFolder(), known + "\\KLX56\\trusted-keys");
    EXPECT_EQ(MachineTrustedKeyFolder().find(Utf8FromWide(folder_.wstring())), std::string::npos);

    // The policy a front end makes reads none of the user's keys.
    SignaturePolicy policy;
    ASSERT_FALSE(ChooseSignaturePolicy(false, false, {}, policy));
    const KeyId usersKey = ParsePublicKey(kUsersKey)->keyId;
    for (const PublicKey& key : ReadTrustedKeys(policy.keys))
        EXPECT_NE(key.keyId, usersKey);
}

// The machine's settings come from HKLM, which the variable does not touch; a key that is
// missing is no problem, it holds no settings.
TEST_F(HostileProgramData, TheMachinesSettingsAreTheRegistrys) {
    const RegistryUserSettings missing("Software\\Orvanta\\KlxMissing" +
                                           std::to_string(::GetCurrentProcessId()),
                                       RegistryRoot::LocalMachine);
    EXPECT_EQ(missing.Problem(), std::nullopt);
    const MachineSigning signing = MachineRequiresSigned(missing);
    EXPECT_FALSE(signing.required);
    EXPECT_EQ(signing.unreadable, "");
}

} // namespace
} // namespace klx
