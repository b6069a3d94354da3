// One whole update per bootloader generation against the scripted logger: every record line the
// updater writes, in order, is what that generation takes.
#include "tests/bootloader/UpdateFixture.h"

#include "protocol/BootloaderGenerations.h"

#include <gtest/gtest.h>

namespace klx::test {
namespace {

struct GenerationCase {
    const char* name;
    uint16_t classWord;
    // The board as the image must name it for this generation.
    uint16_t platform, print, updateClass, imageBootloader;
    // Record lines written before programming starts.
    std::vector<std::string> queries;
    std::string startLine, endLine;
};

void PrintTo(const GenerationCase& c, std::ostream* out) {
    *out << c.name;
}

class BootloaderGenerationRun : public UpdateFixture,
                                public ::testing::WithParamInterface<GenerationCase> {};

TEST_P(BootloaderGenerationRun, WritesTheRecordsOfItsGeneration) {
    const GenerationCase& c = GetParam();
    logger.blClass = c.classWord;
    logger.platform = c.platform;
    logger.print = c.print;
    logger.storedClass = c.updateClass;
    logger.classAfterRestart = c.updateClass;
    logger.inBootloader = true;
    FirmwareHeader header = BoardHeader();
    header.loggerClass = c.updateClass;
    header.bootloader = c.imageBootloader;
    const std::vector<std::string> records = DataRecords(3);
    std::vector<std::string> image = records;
    image.push_back(kEofLine);
    UseFileImage(header, image);

    Run();

    ASSERT_EQ(Last(), (NotificationOf(0, 0)));
    std::vector<std::string> expected;
    for (const std::string& line : c.queries)
        expected.push_back(WriteOf(line));
    expected.push_back(WriteOf(c.startLine));
    for (const std::string& line : records)
        expected.push_back(WriteOf(line));
    expected.push_back(WriteOf(c.endLine));
    EXPECT_EQ(journal.Only({"write 3A"}), expected);
    EXPECT_EQ(logger.programmed, records);
    EXPECT_EQ(ValuesOf(NotifyCode::Platform), std::vector<int32_t>{c.platform});
    EXPECT_EQ(ValuesOf(NotifyCode::Print), std::vector<int32_t>{c.print});
    EXPECT_EQ(ValuesOf(NotifyCode::UpdateClass), std::vector<int32_t>{c.updateClass});
}

INSTANTIATE_TEST_SUITE_P(
    Generations, BootloaderGenerationRun,
    ::testing::Values(
        // Not asked: the board is a KLX51 on platform 0, print 0.
        GenerationCase{"Bl", kClassBl, 0, 0, kClassKlx51, 2, {}, ":0100000511E9", ":0100000513E7"},
        // Platform 12's first region starts at 0x1800: a byte address for BL2 ...
        GenerationCase{"Bl2",
                       kClassBl2,
                       12,
                       18,
                       kClassKlx56,
                       2,
                       {":0100000520DA", ":0118000530B2"},
                       ":0100000531C9",
                       ":0100000533C7"},
        // ... and 64-byte block 0x60 for BL3.
        GenerationCase{"Bl3",
                       kClassBl3,
                       12,
                       18,
                       kClassKlx56,
                       3,
                       {":0100000520DA", ":01006005306A"},
                       ":0100000531C9",
                       ":0100000533C7"}),
    [](const auto& info) { return std::string(info.param.name); });

// The names the reports and the simulator's options use, and the file values the choice takes.
TEST(BootloaderGenerations, RowsAreFoundByClassWordAndByName) {
    const struct {
        uint16_t classWord;
        const char* name;
        uint16_t imageBootloader;
    } rows[] = {{0xC800, "BL", 2}, {0xC801, "BL2", 2}, {0xC802, "BL3", 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const BootloaderGeneration* byClass = FindBootloaderGeneration(row.classWord);
        ASSERT_NE(byClass, nullptr);
        EXPECT_EQ(byClass, FindBootloaderGeneration(std::string_view(row.name)));
        EXPECT_EQ(byClass->name, row.name);
        EXPECT_EQ(byClass->imageBootloader, row.imageBootloader);
    }
    for (const uint16_t word : {uint16_t{0xC7FF}, uint16_t{0xC803}, kClassKlx56, uint16_t{0}})
        EXPECT_FALSE(IsBootloaderClass(word)) << word;
    EXPECT_EQ(FindBootloaderGeneration(std::string_view("BL4")), nullptr);
    for (const uint16_t value : {0, 1, 4, 0xFFFF})
        EXPECT_FALSE(IsImageBootloader(static_cast<uint16_t>(value))) << value;
}

} // namespace
} // namespace klx::test
