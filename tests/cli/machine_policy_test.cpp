// The machine's signing policy against a user who would undo it: klx56-cli built with machine
// folders of the test (MachineFoldersForTests.cpp), whose settings require signed files, run
// with environments that point every settings variable into folders the user controls.

#include "tests/cli/EndToEnd.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

namespace klx::test {
namespace {

using ::testing::HasSubstr;

// The fingerprint of the V2.00 image the fixtures sign.
constexpr const char* kV200Sha256 =
    "497e2578117afccab60af7d2ab5401147ce1ec9d7d00de1d1f95069f14cfa349";

std::string Fixture(const std::string& name) {
    return std::string(KLX_SIGNATURE_DIR) + "/" + name;
}

std::string KeyIdOf(const std::string& keyFile) {
    std::ifstream in(Fixture(keyFile));
    std::string comment;
    std::getline(in, comment);
    return comment.substr(comment.rfind(' ') + 1);
}

// Every test writes the same machine: signed files required, the maker's key trusted. Written
// beside and renamed, so that tests running side by side never see half a file.
void WriteMachine() {
    namespace fs = std::filesystem;
    const fs::path settings = fs::path(KLX_TEST_MACHINE_SETTINGS_DIR) / "Orvanta";
    const fs::path keys = KLX_TEST_MACHINE_KEY_DIR;
    fs::create_directories(settings);
    fs::create_directories(keys);
    const std::string scratch = "." + std::to_string(::getpid());
    std::ofstream(settings / ("Klx.conf" + scratch)) << "[General]\nrequireSigned=true\n";
    fs::rename(settings / ("Klx.conf" + scratch), settings / "Klx.conf");
    fs::copy_file(Fixture("maker.pub"), keys / ("maker.pub" + scratch),
                  fs::copy_options::overwrite_existing);
    fs::rename(keys / ("maker.pub" + scratch), keys / "maker.pub");
}

class MachinePolicy : public EndToEnd {
protected:
    void SetUp() override {
        EndToEnd::SetUp();
        WriteMachine();
        // The user's own folders, each saying the opposite of the machine.
        for (const char* folder : {"user-home", "user-dirs-a", "user-dirs-b"}) {
            std::filesystem::create_directories(Path(folder) + "/Orvanta");
            std::ofstream(Path(folder) + "/Orvanta/Klx.conf") << "[General]\nrequireSigned=false\n";
            std::ofstream(Path(folder) + "/Orvanta.conf") << "[General]\nrequireSigned=0\n";
        }
    }

    // The environments a user might try.
    std::vector<std::vector<std::string>> HostileEnvironments() const {
        return {
            {"XDG_CONFIG_DIRS=/tmp/none"},
            {"XDG_CONFIG_DIRS=" + Path("user-dirs-a") + ":" + Path("user-dirs-b")},
            {"XDG_CONFIG_DIRS=", "XDG_CONFIG_HOME=" + Path("user-home")},
            {"XDG_CONFIG_DIRS=" + Path("user-dirs-a"), "XDG_CONFIG_HOME=" + Path("user-home"),
             "HOME=" + Path("user-home")},
        };
    }
};

TEST_F(MachinePolicy, AUsersEnvironmentDoesNotUndoTheMachinesRequirement) {
    const std::vector<std::string> trustMaker = {"--trusted-key", Fixture("maker.pub")};
    std::vector<Scenario> firmware, unsignedUpdate, extraKey, machineKey;
    for (const std::vector<std::string>& env : HostileEnvironments()) {
        firmware.push_back({.cliArgs = {"firmware", "--file", Fixture("unsigned.klx"),
                                        "--trusted-key", Fixture("maker.pub")},
                            .internal = true,
                            .noPort = true,
                            .env = env});
        unsignedUpdate.push_back({.simArgs = {"--preset", "6"},
                                  .cliArgs = {"update", "--yes", "--file", Fixture("unsigned.klx")},
                                  .internal = true,
                                  .env = env,
                                  .traceFile = true});
        Scenario withKey = unsignedUpdate.back();
        withKey.cliArgs = {"update",        "--yes",
                           "--file",        Fixture("signed.klx"),
                           "--trusted-key", Fixture("maker.pub")};
        extraKey.push_back(withKey);
        withKey.cliArgs = {"update", "--yes", "--file", Fixture("signed.klx")};
        machineKey.push_back(withKey);
    }
    std::vector<Scenario*> all;
    for (auto* list : {&firmware, &unsignedUpdate, &extraKey, &machineKey})
        for (Scenario& s : *list)
            all.push_back(&s);
    RunAll(all);

    for (size_t i = 0; i < firmware.size(); ++i) {
        SCOPED_TRACE(firmware[i].env.front());
        EXPECT_EQ(firmware[i].exit, 2) << firmware[i].err;
        EXPECT_THAT(firmware[i].err, HasSubstr("--trusted-key is not taken"));
        EXPECT_THAT(firmware[i].err, HasSubstr(KLX_TEST_MACHINE_KEY_DIR));

        EXPECT_EQ(unsignedUpdate[i].exit, 1) << unsignedUpdate[i].err;
        EXPECT_THAT(unsignedUpdate[i].err, HasSubstr("only signed firmware files"));
        EXPECT_TRUE(unsignedUpdate[i].trace.empty()); // not even the wake frame

        EXPECT_EQ(extraKey[i].exit, 2) << extraKey[i].err;
        EXPECT_THAT(extraKey[i].err, HasSubstr("requireSigned"));
        EXPECT_TRUE(extraKey[i].trace.empty());

        // The machine's own key still signs for a file.
        EXPECT_EQ(machineKey[i].exit, 0) << machineKey[i].err;
        EXPECT_TRUE(machineKey[i].Has("Image SHA-256 " + std::string(kV200Sha256) +
                                      ", signed by key " + KeyIdOf("maker.pub") +
                                      ": \"KLX56 V2.00 release build\""))
            << machineKey[i].out;
    }
}

} // namespace
} // namespace klx::test
