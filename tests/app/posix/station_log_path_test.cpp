// Where a station's run log goes when none is named: the user's data folder as the XDG base
// directories say, the program's folder made in it when missing.

#include "app/StationLogPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace klx::test {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one scope (nullptr: unset), and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(StationLogPathTest, TheDataFolderOfTheUserHoldsTheProgramsFolder) {
    const fs::path root = fs::path(testing::TempDir()) / "station-log-path";
    fs::remove_all(root);
    fs::create_directories(root / "home");
    // A file where the program's folder would go.
    fs::create_directories(root / "blocked");
    std::ofstream(root / "blocked" / "klx56") << "not a folder";
    const std::string home = (root / "home").string();
    const std::string data = (root / "data").string();
    const std::string blocked = (root / "blocked").string();

    const struct {
        const char* what;
        const char* xdgDataHome;
        std::string expected;
        bool fails;
    } cases[] = {
        {"XDG_DATA_HOME set", data.c_str(), data + "/klx56/runs.log", false},
        {"XDG_DATA_HOME unset", nullptr, home + "/.local/share/klx56/runs.log", false},
        {"XDG_DATA_HOME empty", "", home + "/.local/share/klx56/runs.log", false},
        {"XDG_DATA_HOME relative, so ignored", "data", home + "/.local/share/klx56/runs.log",
         false},
        {"the folder's place taken by a file", blocked.c_str(), blocked + "/klx56/runs.log", true},
    };
    ScopedVariable homeVariable("HOME", home.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedVariable xdg("XDG_DATA_HOME", c.xdgDataHome);
        std::error_code error;
        const std::string path = DefaultStationLogPath(error);
        EXPECT_EQ(path, c.expected);
        EXPECT_EQ(static_cast<bool>(error), c.fails) << error.message();
        if (!c.fails)
            EXPECT_TRUE(fs::is_directory(fs::path(path).parent_path()));
    }
    fs::remove_all(root);
}

// The folders made for the log are the user's alone, as the XDG base directories ask of the
// user's data; a folder that is there keeps the mode its owner gave it.
TEST(StationLogPathTest, FoldersMadeForTheLogAreTheUsersAlone) {
    const fs::path root = fs::path(testing::TempDir()) / "station-log-modes";
    fs::remove_all(root);
    fs::create_directories(root / "kept" / "klx56");
    fs::permissions(root / "kept" / "klx56", fs::perms(0755));
    const mode_t umaskBefore = ::umask(022);
    const auto mode = [](const fs::path& path) {
        return static_cast<int>(fs::status(path).permissions() & fs::perms::all);
    };

    const std::string fresh = (root / "fresh" / "share").string();
    ScopedVariable xdg("XDG_DATA_HOME", fresh.c_str());
    std::error_code error;
    DefaultStationLogPath(error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(mode(root / "fresh" / "share" / "klx56"), 0700);
    EXPECT_EQ(mode(root / "fresh" / "share"), 0700);
    EXPECT_EQ(mode(root / "fresh"), 0700);

    const std::string kept = (root / "kept").string();
    ScopedVariable xdgKept("XDG_DATA_HOME", kept.c_str());
    DefaultStationLogPath(error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(mode(root / "kept" / "klx56"), 0755);

    ::umask(umaskBefore);
    fs::remove_all(root);
}

} // namespace
} // namespace klx::test
