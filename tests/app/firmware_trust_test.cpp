// The signature policy a front end makes of the machine's setting and the user's request, and
// the texts that name an image's fingerprint and origin.

#include "app/FirmwareTrust.h"

#include <gtest/gtest.h>

#include <map>

namespace klx {
namespace {

// Settings served from a map, plus an optional problem text that Problem() hands back. Value gives
// nullopt for any key the map lacks, so a case without a value stands for a machine with the key
// unset.
class MapSettings : public UserSettings {
public:
    explicit MapSettings(std::map<std::string, std::string> values,
                         std::optional<std::string> problem = std::nullopt)
        : values_(std::move(values)), problem_(std::move(problem)) {}
    std::optional<std::string> Value(const std::string& key) const override {
        const auto it = values_.find(key);
        return it == values_.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<std::string> Problem() const override { return problem_; }

private:
    std::map<std::string, std::string> values_;
    std::optional<std::string> problem_;
};

// Only an unset key, "false" and "0" leave signed files optional. Every other text requires them,
// including the empty string, upper case "FALSE", "00" and "no". Readable settings always leave
// the unreadable text empty.
TEST(FirmwareTrust, MachineSettingErrsOnTheSafeSide) {
    const struct {
        std::optional<std::string> value;
        bool required;
    } cases[] = {
        {std::nullopt, false},
        {"false", false},
        {"0", false},
        {"true", true},
        {"1", true},
        {"ture", true}, // a typo still requires
        {"", true},
        {"FALSE", true},
        {"00", true},
        {"no", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(none)"));
        std::map<std::string, std::string> values;
        // A case without a value leaves the key out of the map altogether, rather than storing it
        // as an empty string.
        if (c.value)
            values[kRequireSignedKey] = *c.value;
        const MachineSigning machine = MachineRequiresSigned(MapSettings(values));
        EXPECT_EQ(machine.required, c.required);
        EXPECT_EQ(machine.unreadable, "");
    }
}

// Settings the user cannot read might say anything: signed files count as required, and the
// request is refused with the reason, whatever the readable part says.
TEST(FirmwareTrust, UnreadableMachineSettingsFailClosed) {
    const std::string reason = "cannot read \"/etc/xdg/Orvanta/Klx.conf\": Permission denied";
    // Both values give the same result: once Problem() returns a reason, the readable value no
    // longer decides.
    for (const char* value : {"false", "true"}) {
        SCOPED_TRACE(value);
        const MachineSigning machine =
            MachineRequiresSigned(MapSettings({{kRequireSignedKey, value}}, reason));
        EXPECT_TRUE(machine.required);
        EXPECT_EQ(machine.unreadable, reason);
        for (const std::vector<std::string>& extra :
             {std::vector<std::string>{}, std::vector<std::string>{"extra.pub"}}) {
            // The policy starts with a key file in it, so the test can see the refusal clear it.
            SignaturePolicy policy;
            policy.keys.files = {"left over"};
            // The user asked for nothing (false), and both an empty and a non-empty list of extra
            // key files are refused while the machine's setting is unreadable.
            const auto refusal = ChooseSignaturePolicy(machine, false, extra, policy);
            ASSERT_TRUE(refusal);
            EXPECT_NE(refusal->find(reason), std::string::npos) << *refusal;
            EXPECT_NE(refusal->find(kRequireSignedKey), std::string::npos) << *refusal;
            // A caller that goes on anyway goes on with the strict policy.
            EXPECT_TRUE(policy.requireSigned);
            EXPECT_TRUE(policy.keys.files.empty());
            EXPECT_EQ(policy.keys.folders, std::vector<std::string>{MachineTrustedKeyFolder()});
        }
    }
}

// ChooseSignaturePolicy returns nullopt when it accepts. The machine's key folder is always in the
// policy. Extra key files are kept only while the machine does not require signing. Signing is
// required when either the machine or the user's request asks for it. With the machine requiring
// it, extra files are refused by a text that names the --trusted-key option and the machine's
// folder.
TEST(FirmwareTrust, PolicyTakesTheMachinesKeysAndRefusesOthersWhenSignedFilesAreRequired) {
    SignaturePolicy policy;
    ASSERT_FALSE(ChooseSignaturePolicy(false, false, {"extra.pub"}, policy));
    EXPECT_EQ(policy.keys.folders, std::vector<std::string>{MachineTrustedKeyFolder()});
    EXPECT_EQ(policy.keys.files, std::vector<std::string>{"extra.pub"});
    EXPECT_FALSE(policy.requireSigned);

    // The same policy object is reused, so each call must set requireSigned itself rather than
    // rely on its starting value.
    ASSERT_FALSE(ChooseSignaturePolicy(false, true, {}, policy));
    EXPECT_TRUE(policy.requireSigned);
    ASSERT_FALSE(ChooseSignaturePolicy(true, false, {}, policy));
    EXPECT_TRUE(policy.requireSigned);
    EXPECT_TRUE(policy.keys.files.empty());

    // Even when it refuses, the call leaves the policy strict, with no key files in it.
    const auto refusal = ChooseSignaturePolicy(true, false, {"extra.pub"}, policy);
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(policy.requireSigned);
    EXPECT_TRUE(policy.keys.files.empty());
    EXPECT_NE(refusal->find("--trusted-key"), std::string::npos);
    EXPECT_NE(refusal->find(MachineTrustedKeyFolder()), std::string::npos);
}

// No signature info at all reads as "built in". A default SignatureInfo reads as "unsigned". A
// signed image names its key id, followed by the quoted text.
TEST(FirmwareTrust, ReportNamesFingerprintAndOrigin) {
    EXPECT_EQ(SignatureText(std::nullopt), "built in");
    EXPECT_EQ(SignatureText(SignatureInfo{}), "unsigned");
    EXPECT_EQ(SignatureText(SignatureInfo{SignatureState::Signed, "19E93254D049D2AB", "V2.00"}),
              "signed by key 19E93254D049D2AB: \"V2.00\"");

    // A default-constructed Catalogue is taken as the built-in one. Its report line joins the
    // image's SHA-256 and its origin with ", ".
    const Catalogue builtIn;
    EXPECT_EQ(ImageReportText(builtIn, 6),
              "Image SHA-256 497e2578117afccab60af7d2ab5401147ce1ec9d7d00de1d1f95069f14cfa349, "
              "built in");
}

} // namespace
} // namespace klx
