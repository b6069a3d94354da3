#pragma once
// Scratch folder and firmware-file helpers for the catalogue tests.

#include "HeaderPrint.h"

#include "firmware/Catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace klx::test {

inline const char* const HEADER_LINES[] = {
    "bootloader=2", "bootloader version=1", "class=26118", "versionH=1",
    "versionL=44",  "platform=4",           "print=10",    "date=18.08.2015 10:44:28",
};

inline const TBl3FileHeader HEADER_OF_LINES{26118, 1, 44, 4, 10, "18.08.2015 10:44:28", 2, 1};

inline std::string HeaderText(const char* end = "\n") {
    std::string text;
    for (const char* line : HEADER_LINES)
        text += std::string(line) + end;
    return text;
}

// A fresh catalogue and a scratch folder for every test; both are gone afterwards.
class CatalogueTest : public testing::Test {
protected:
    void SetUp() override {
        ResetCatalogue();
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        Dir =
            std::filesystem::temp_directory_path() / ("klx_fw_" + std::to_string(::getpid()) + "_" +
                                                      info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(Dir);
        std::filesystem::create_directories(Dir);
    }
    void TearDown() override {
        ResetCatalogue();
        std::error_code ignored;
        std::filesystem::permissions(Dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(Dir, ignored);
    }

    std::string Write(const std::string& name, const std::string& content) {
        const std::filesystem::path path = Dir / name;
        std::ofstream out(path, std::ios::binary);
        out << content;
        return path.string();
    }

    std::vector<std::string> Slot0Lines() {
        std::vector<std::string> lines;
        const int32_t last = GetFirmwareLastLine(0);
        for (int32_t i = 0; i <= last; ++i) {
            TBl3FileHeader header;
            int32_t lastLine;
            std::string text;
            EXPECT_TRUE(FirmwareAccess(0, FW_LINE, i, header, lastLine, text));
            lines.push_back(text);
        }
        return lines;
    }

    std::filesystem::path Dir;
};

} // namespace klx::test
