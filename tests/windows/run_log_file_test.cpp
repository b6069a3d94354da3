// The run log and the trace on Windows: a log removed or rotated while open is opened at its path
// again and says so once; a trace goes to a path with letters beyond ASCII.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "app/RunLog.h"
#include "app/WireTrace.h"
#include "link/windows/WinText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace klx {
namespace {

class WindowsRunLogFileTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("klx_log_" + std::to_string(::GetCurrentProcessId()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    static std::string ReadAll(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path dir_;
};

TEST_F(WindowsRunLogFileTest, ALogRemovedOrRotatedWhileOpenIsOpenedAtItsPathAgain) {
    // Wine keeps a removed file's name until its last handle closes and does not tell that its
    // removal is pending; Windows takes the name away at once (or tells the removal pending).
    const bool wine =
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> meanwhile;
        const char* notice;
        const char* rotated; // what the file renamed away holds
        bool onWine;
    } cases[] = {
        {"removed", [](const std::filesystem::path& p) { std::filesystem::remove(p); },
         "was removed or renamed while open", nullptr, false},
        {"renamed, a new file made in its place",
         [](const std::filesystem::path& p) {
             std::filesystem::rename(p, p.wstring() + L".1");
             std::ofstream(p).flush();
         },
         "was replaced by another file", "A\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (wine && !c.onWine) {
            std::fprintf(stderr, "not checked under Wine: %s\n", c.what);
            continue;
        }
        const std::filesystem::path path = dir_ / (std::string(c.what).substr(0, 7) + ".log");
        RunLogFile file(Utf8FromWide(path.wstring()));
        ASSERT_FALSE(file.Append("A"));
        c.meanwhile(path);
        ASSERT_FALSE(file.Append("B"));
        EXPECT_NE(file.TakeNotice().find(c.notice), std::string::npos);
        ASSERT_FALSE(file.Append("C"));
        EXPECT_EQ(file.TakeNotice(), "");
        EXPECT_EQ(ReadAll(path), "B\nC\n");
        if (c.rotated)
            EXPECT_EQ(ReadAll(path.wstring() + L".1"), c.rotated);
    }
}

// The path comes from the registry as UTF-8; the ANSI code page cannot hold every letter.
TEST_F(WindowsRunLogFileTest, ATraceGoesToAPathBeyondAscii) {
    const std::wstring name = L"Spur-\u00e9\u4e2d.trace";
    const std::string path = Utf8FromWide((dir_ / name).wstring());
    {
        WireTrace trace(path, "klx56-update, port COM3");
        ASSERT_TRUE(trace.Ok()) << trace.OpenFailure();
        EXPECT_EQ(trace.Finish(), std::nullopt);
    }
    EXPECT_NE(ReadAll(dir_ / name).find("klx56-update, port COM3"), std::string::npos);
}

} // namespace
} // namespace klx
