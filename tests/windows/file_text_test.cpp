// Reading a firmware file on Windows: the file's bytes unchanged, and a clear reason for what
// cannot be a firmware file.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "firmware/FileText.h"
#include "firmware/FirmwareFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace klx {
namespace {

// Each test gets a scratch folder named after the process ID, created in SetUp and removed with
// all its contents in TearDown, with any removal error ignored.
class FileTextTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("klx_text_" + std::to_string(::GetCurrentProcessId()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
};

TEST_F(FileTextTest, GivesTheBytesOfTheFileUnchanged) {
    const std::string content("bootloader=2\r\n:10000000\n\0\x1A end", 34);
    // Written in binary mode, so the file holds CR LF, a bare LF, NUL and 0x1A as given;
    // ReadFileText must return them with no line-end or end-of-file translation.
    std::ofstream(Path("a.klx"), std::ios::binary) << content;
    EXPECT_EQ(ReadFileText(Path("a.klx")), content);
}

TEST_F(FileTextTest, RefusesWhatCannotBeAFirmwareFileWithTheReason) {
    std::filesystem::create_directories(dir_ / "folder");
    struct Case {
        std::string name;
        const char* reason;
    };
    // An empty reason is found in any message, so those rows check only that a FileReadError is
    // thrown with a non-empty text; "NUL" is the Windows device name.
    const Case cases[] = {
        {Path("missing.klx"), ""},
        {Path("folder"), "it is a directory"},
        {"NUL", "it is not a regular file"},
        {"", ""},
    };
    for (const Case& c : cases) {
        try {
            ReadFileText(c.name);
            // Reached only if ReadFileText returns instead of throwing; an exception of another
            // type escapes the loop and fails the test.
            ADD_FAILURE() << c.name << " was read";
        } catch (const FileReadError& e) {
            // The system's reason only: the callers name the file around it.
            const std::string what = e.what();
            EXPECT_FALSE(what.empty()) << c.name;
            EXPECT_EQ(what.find("Cannot read"), std::string::npos) << c.name << ": " << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << c.name << ": " << what;
        }
    }
}

} // namespace
} // namespace klx
