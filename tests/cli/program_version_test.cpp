// Every program prints the one version the build was configured with, and nothing else runs.

#include "klx/Version.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace klx::test {
namespace {

struct Program {
    const char* name;
    const char* path;
};

TEST(ProgramVersion, EachProgramPrintsTheProjectVersion) {
    std::vector<Program> programs = {{"klx56-cli", KLX_CLI_PATH}, {"klx56-sim", KLX_SIM_PATH}};
#ifdef KLX_UPDATE_PATH
    programs.push_back({"klx56-update", KLX_UPDATE_PATH});
#endif
    const std::string out =
        ::testing::TempDir() + "klx_version_" + std::to_string(::getpid()) + ".txt";
    for (const Program& p : programs) {
        // No display: the window's program must answer without one.
        ChildProcess child(p.path, {"--version"},
                           {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}, out, "");
        EXPECT_EQ(child.Wait(10000), 0) << p.name;
        EXPECT_EQ(ReadFileText(out), std::string(p.name) + " " + kVersion + "\n") << p.name;
    }
    std::remove(out.c_str());
}

} // namespace
} // namespace klx::test
