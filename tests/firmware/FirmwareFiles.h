#pragma once
// Scratch folder and firmware-file helpers for the catalogue tests.

#include "HeaderPrint.h"

#include "firmware/Catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace klx::test {

inline const char* const kHeaderLines[] = {
    "bootloader=2", "bootloader version=1", "class=26118", "versionH=1",
    "versionL=44",  "platform=4",           "print=10",    "date=18.08.2015 10:44:28",
};

inline const FirmwareHeader kHeaderOfLines{26118, 1, 44, 4, 10, "18.08.2015 10:44:28", 2, 1};

inline std::string HeaderText(const char* end = "\n") {
    std::string text;
    for (const char* line : kHeaderLines)
        text += std::string(line) + end;
    return text;
}

// A fresh catalogue and a scratch folder for every test; both are gone afterwards.
class CatalogueTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // One folder directly in the temporary folder: the names of parameterised tests hold
        // "/", which would otherwise leave the folders above the test's own behind.
        std::string name = "klx_fw_" + std::to_string(::getpid()) + "_" + info->test_suite_name() +
                           "_" + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(dir, ignored);
    }

    std::string Write(const std::string& name, const std::string& content) {
        const std::filesystem::path path = dir / name;
        std::ofstream out(path, std::ios::binary);
        out << content;
        return path.string();
    }

    // Loads fileName into slot 0 of the test's catalogue.
    bool Load(const std::string& fileName, std::string* error = nullptr) {
        return LoadFirmwareFile(fileName, catalogue.LoadedFile(), error);
    }

    std::vector<std::string> Slot0Lines() {
        std::vector<std::string> lines;
        const int32_t last = catalogue.LastLine(0);
        for (int32_t i = 0; i <= last; ++i)
            lines.push_back(catalogue.Line(0, i));
        return lines;
    }

    Catalogue catalogue;
    std::filesystem::path dir;
};

} // namespace klx::test
