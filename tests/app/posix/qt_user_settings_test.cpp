// The window's own settings store (QSettings for reading): saving the recent ports changes that
// one line of the user's file and nothing else, and the machine's settings do not follow the
// user's environment.

#include "app/FirmwareTrust.h"
#include "app/UserSettings.h"
#include "app/posix/IniUserSettings.h"

#include <QSettings>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

namespace klx {
namespace {

namespace fs = std::filesystem;

// Made by main before QSettings first looks at the environment.
fs::path& Root() {
    // A function-local static, so main sets the root once before RUN_ALL_TESTS and each test sees
    // the same folder.
    static fs::path root;
    return root;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first argument stop it being read as a function
    // declaration.
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(QtUserSettings, SavingRecentPortsKeepsTheRestOfTheFile) {
    const fs::path file = Root() / "user" / "Orvanta" / "Klx.conf";
    fs::create_directories(file.parent_path());
    // The file holds comments, a blank line and a second section, so the check below proves
    // SetValue rewrites only the recentPorts line.
    std::ofstream(file, std::ios::binary)
        << "; the technician's notes\n[General]\nintern=9071\nrecentPorts=socket://old:1\n"
           "\n[Station]\n# bench 3\nslots=a,b\n";
    // A mode other than the default, so the stat check can tell whether saving kept it or made a
    // new file.
    fs::permissions(file, static_cast<fs::perms>(0640));

    // A falsy result means the save succeeded.
    ASSERT_FALSE(OpenUserSettings()->SetValue("recentPorts", "socket://new:2 rfc2217://b:3"));
    EXPECT_EQ(ReadAll(file), "; the technician's notes\n[General]\nintern=9071\n"
                             "recentPorts=socket://new:2 rfc2217://b:3\n\n[Station]\n# bench 3\n"
                             "slots=a,b\n");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(OpenUserSettings()->Value("recentPorts"), "socket://new:2 rfc2217://b:3");
    // With the names given, QSettings on Unix reads
    // <XDG_CONFIG_HOME>/<organization>/<application>.conf, the same file main's environment points
    // at.
    const QSettings qt(QSettings::NativeFormat, QSettings::UserScope, "Orvanta", "Klx");
    // Qt reads the unquoted "a,b" as a string list, which proves the untouched section is still
    // valid for Qt.
    EXPECT_EQ(qt.value("Station/slots").toStringList(), (QStringList{"a", "b"}));
}

TEST(QtUserSettings, MachineSettingsIgnoreTheUsersFolders) {
    // XDG_CONFIG_DIRS and XDG_CONFIG_HOME both hold a value the machine's files do not.
    for (const char* folder : {"user", "system"}) {
        fs::create_directories(Root() / folder / "Orvanta");
        std::ofstream(Root() / folder / "Orvanta" / "Klx.conf") << "requireSigned=from the user\n";
    }
    // The reference reads the machine folder's files directly. OpenMachineSettings must give the
    // same values, not the "from the user" ones planted in the user and system folders.
    const IniUserSettings fixed(MachineSettingsFiles(MachineSettingsFolder(), "Orvanta", "Klx"));
    const std::unique_ptr<UserSettings> machine = OpenMachineSettings();
    EXPECT_NE(machine->Value(kRequireSignedKey), "from the user");
    EXPECT_EQ(machine->Value(kRequireSignedKey), fixed.Value(kRequireSignedKey));
    EXPECT_EQ(MachineRequiresSigned(*machine).required, MachineRequiresSigned(fixed).required);
}

} // namespace
} // namespace klx

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "klx-qt-settings-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return 1;
    klx::Root() = pattern;
    // Set before any test runs so that QSettings, which reads the environment when first used,
    // resolves its user and system folders under the temporary root.
    setenv("HOME", (klx::Root() / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (klx::Root() / "user").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (klx::Root() / "system").c_str(), 1);
    const int status = RUN_ALL_TESTS();
    std::error_code ignored;
    // The error_code overload keeps cleanup from throwing, so the tests' status is still returned.
    fs::remove_all(klx::Root(), ignored);
    return status;
}
