// The one set-up of a station, as every face calls it: what it refuses before any port is opened
// (the slot limit, a technician's option, the four files) and the run log it keeps.

#include "app/FourFiles.h"
#include "app/StationSetup.h"
#include "app/StationTexts.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

namespace klx::test {
namespace {

using ::testing::HasSubstr;

class StationSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::path(testing::TempDir()) / "station-setup";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        request.internalMode = [this] { return internal; };
        request.machineSigning = [] { return MachineSigning(false); };
        request.station.log = Path("runs.log");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string Path(const std::string& name) const { return (folder / name).string(); }

    std::filesystem::path folder;
    StationRequest request;
    bool internal = true;
};

TEST_F(StationSetupTest, RefusesBeforeAnythingIsOpened) {
    std::ofstream(Path("fw.klx")) << "not a firmware file\n";
    // Not every system lets a test make links (Wine does not): that row is left out there.
    std::error_code noLink;
    std::filesystem::create_symlink(Path("fw.klx"), Path("fw-link.klx"), noLink);
    struct Case {
        const char* what;
        bool internal;
        int slots;
        std::string file;
        std::string log;
        std::string trace;
        int status;
        const char* why;
    };
    const Case cases[] = {
        {"65 slots", true, 65, "", Path("runs.log"), "", 2, "at most 64"},
        {"--file without the internal mode", false, 1, Path("fw.klx"), Path("runs.log"), "", 2,
         "internal mode"},
        {"the log is the firmware file", true, 1, Path("fw.klx"), Path("fw.klx"), "", 2,
         "same file"},
        {"the log is the firmware file through a link", true, 1, Path("fw.klx"),
         Path("fw-link.klx"), "", 2, "same file"},
        {"the log is the signature", true, 1, Path("fw.klx"), Path("fw.klx.minisig"), "", 2,
         "the signature of --file"},
        {"the trace is the log", true, 1, "", Path("runs.log"), Path("runs.log"), 2, "same file"},
        {"a firmware file that cannot be used", true, 1, Path("fw.klx"), Path("runs.log"), "", 1,
         "cannot use the firmware file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (noLink && c.log == Path("fw-link.klx"))
            continue;
        internal = c.internal;
        request.station.slotList.clear();
        for (int i = 0; i < c.slots; ++i)
            request.station.slotList.push_back(
                {"S" + std::to_string(i), Path("tty" + std::to_string(i))});
        request.station.file = c.file;
        request.station.log = c.log;
        request.trace = c.trace;
        StationRefusal refusal;
        EXPECT_EQ(StationSetup::Make(request, refusal), nullptr);
        EXPECT_EQ(refusal.status, c.status);
        EXPECT_THAT(refusal.why, HasSubstr(c.why));
        EXPECT_FALSE(std::filesystem::exists(Path("runs.log")));
    }
    // Four different files are no conflict.
    EXPECT_EQ(FourFileConflict(Path("fw.klx"), Path("trace.txt"), Path("runs.log")), std::nullopt);
}

// A window's log that cannot be opened is no refusal: the station opens with the problem in its
// header, and Start opens the log once its folder is there.
TEST_F(StationSetupTest, AWindowsLogIsOpenedAgainWhenStartIsPressed) {
    request.station.log = Path("missing/runs.log");
    StationRefusal refusal;
    std::unique_ptr<StationSetup> setup = StationSetup::Make(request, refusal);
    ASSERT_NE(setup, nullptr) << refusal.why;
    StationModelSettings settings = setup->ModelSettings();
    EXPECT_EQ(settings.log, nullptr);
    EXPECT_THAT(settings.logProblem, HasSubstr(Path("missing/runs.log")));
    ASSERT_TRUE(settings.openLog);
    std::string problem;
    EXPECT_EQ(settings.openLog(problem), nullptr);
    EXPECT_THAT(problem, HasSubstr("missing"));
    std::filesystem::create_directories(folder / "missing");
    problem.clear();
    RunLog* log = settings.openLog(problem);
    ASSERT_NE(log, nullptr) << problem;
    EXPECT_EQ(log->Path(), Path("missing/runs.log"));
    EXPECT_EQ(setup->Log(), log);

    // The command line's log is named or none, and one that cannot be opened is a refusal.
    request.alwaysLog = false;
    request.station.log = Path("other-missing/runs.log");
    EXPECT_EQ(StationSetup::Make(request, refusal), nullptr);
    EXPECT_EQ(refusal.status, 2);
    request.station.log.clear();
    setup = StationSetup::Make(request, refusal);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->ModelSettings().log, nullptr);
    EXPECT_TRUE(setup->ModelSettings().logProblem.empty());
}

TEST_F(StationSetupTest, TheModelsSettingsCarryTheOneSetUp) {
    internal = false;
    request.station.slotList = {{"A1", Path("tty0")}};
    request.station.format = true;
    request.station.name = "bench 2";
    StationRefusal refusal;
    std::unique_ptr<StationSetup> setup = StationSetup::Make(request, refusal);
    ASSERT_NE(setup, nullptr) << refusal.why;
    const StationModelSettings s = setup->ModelSettings();
    EXPECT_EQ(s.maxRestarts, kStationMaxRestarts);
    EXPECT_TRUE(s.update.format);
    EXPECT_FALSE(s.update.useLoadedFile);
    EXPECT_TRUE(s.confirmStart);
    EXPECT_EQ(s.userLevel, UserLevel::Normal);
    ASSERT_EQ(s.slotList.size(), 1u);
    EXPECT_NE(s.log, nullptr);
    EXPECT_EQ(setup->Title(), "KLX56 station \u2014 bench 2");
    const std::optional<Question> question = StationStartQuestion(true, UserLevel::Normal);
    ASSERT_TRUE(question.has_value());
    EXPECT_THAT(question->text, HasSubstr("clears all measurements"));
    EXPECT_THAT(StationStartQuestion(false, UserLevel::Normal)->text,
                HasSubstr("save your measurements"));
    EXPECT_EQ(StationStartQuestion(false, UserLevel::Internal), std::nullopt);
}

// The main window offers its station view to a technician, and never while its own update runs
// or another station view is open.
TEST(StationViewRule, OneStationAtATime) {
    EXPECT_TRUE(StationViewMayOpen(UserLevel::Internal, false, false));
    EXPECT_FALSE(StationViewMayOpen(UserLevel::Normal, false, false));
    EXPECT_FALSE(StationViewMayOpen(UserLevel::Internal, true, false));
    EXPECT_FALSE(StationViewMayOpen(UserLevel::InternalFiles, false, true));
}

} // namespace
} // namespace klx::test
