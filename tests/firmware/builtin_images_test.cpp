#include "FirmwareFiles.h"

#include "firmware/Catalogue.h"
#include "firmware/FileText.h"
#include "firmware/FirmwareCheck.h"
#include "firmware/MemoryMap.h"
#include "protocol/HexRecord.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <tuple>
#include <vector>

namespace klx {
namespace {

using test::CatalogueTest;

struct ImageCase {
    int32_t slot;
    const char* file;
    FirmwareHeader header;
    int32_t lines;
    int32_t unit;              // bytes per address step: 1 for byte addresses, 64 for blocks
    int32_t first, last;       // the run of consecutive records, in address units
    std::vector<int32_t> tail; // the records behind the run, in address units
};

const ImageCase kImages[] = {
    {1,
     "klx56_v1_08.klx",
     {26118, 1, 8, 1, 2, "20.11.2009 14:06:34", 2, 0},
     593,
     1,
     0x2800,
     0xBB40,
     {0xF780, 0xF7C0}},
    {2,
     "klx56_v1_14.klx",
     {26118, 1, 14, 4, 6, "25.08.2010 13:17:30", 2, 0},
     605,
     1,
     0x4400,
     0xDA40,
     {0xF780, 0xF7C0}},
    {3,
     "klx56_v1_24.klx",
     {26118, 1, 24, 4, 10, "29.04.2011 11:28:40", 2, 0},
     571,
     1,
     0x4400,
     0xD200,
     {0xF7C0}},
    {4,
     "klx56_v1_44.klx",
     {26118, 1, 44, 4, 10, "18.08.2015 10:44:28", 2, 1},
     603,
     1,
     0x4400,
     0xD9C0,
     {0xF600, 0xF7C0}},
    {5,
     "klx56_v1_69.klx",
     {26118, 1, 69, 12, 22, "29.10.2014 07:46:48", 3, 0},
     478,
     64,
     0x128,
     0x302,
     {0x3D8, 0x3DF}},
    {6,
     "klx56_v2_00.klx",
     {26118, 2, 0, 12, 18, "05.07.2017 09:23:56", 3, 0},
     572,
     64,
     0x128,
     0x360,
     {0x3D8, 0x3DF}},
};

void PrintTo(const ImageCase& image, std::ostream* out) {
    *out << image.file;
}

std::vector<int32_t> ExpectedAddresses(const ImageCase& image) {
    std::vector<int32_t> addresses;
    const int32_t step = 64 / image.unit;
    for (int32_t a = image.first; a <= image.last; a += step)
        addresses.push_back(a);
    addresses.insert(addresses.end(), image.tail.begin(), image.tail.end());
    return addresses;
}

class BuiltInImageTest : public CatalogueTest, public testing::WithParamInterface<ImageCase> {};

TEST_P(BuiltInImageTest, HeaderAndLineCount) {
    const ImageCase& image = GetParam();
    EXPECT_EQ(catalogue.Header(image.slot), image.header);
    EXPECT_EQ(catalogue.LastLine(image.slot), image.lines - 1);
}

// Every line read through the catalogue: data records of 64 bytes at the tabled addresses,
// from region 5's start up to 0xF7FF, then the end-of-file record.
TEST_P(BuiltInImageTest, RecordsFollowTheAddressTable) {
    const ImageCase& image = GetParam();
    const int32_t last = catalogue.LastLine(image.slot);
    ASSERT_EQ(last, image.lines - 1);
    EXPECT_EQ(catalogue.Line(image.slot, last), ":00000001FF");

    const std::vector<int32_t> expected = ExpectedAddresses(image);
    ASSERT_EQ(static_cast<int32_t>(expected.size()), last);
    HexCodec codec;
    for (int32_t i = 0; i < last; ++i) {
        SCOPED_TRACE(testing::Message() << "line " << i);
        codec.line = catalogue.Line(image.slot, i);
        ASSERT_EQ(codec.line.size(), 139u);
        ASSERT_TRUE(codec.Decode()); // upper-case digits and a valid checksum
        ASSERT_EQ(codec.record[0], 0x40);
        ASSERT_EQ(codec.record[3], 0x00);
        ASSERT_EQ(MakeWord(codec.record[1], codec.record[2]), expected[i]);
        if (i > 0) {
            ASSERT_GT(expected[i], expected[i - 1]);
        }
    }

    MemoryMap map;
    GetMemoryMap(image.header.platform, map);
    EXPECT_EQ(expected.front() * image.unit, map.regions[5].first);
    EXPECT_EQ(expected.back() * image.unit + 63, 0xF7FF);
}

// The embedded table is the file in the repository, line for line.
TEST_P(BuiltInImageTest, EqualsItsFile) {
    const ImageCase& image = GetParam();
    std::string error;
    ASSERT_TRUE(Load(std::string(KLX_IMAGE_DIR) + "/" + image.file, &error)) << error;
    EXPECT_EQ(catalogue.Header(0), catalogue.Header(image.slot));
    const int32_t last = catalogue.LastLine(image.slot);
    ASSERT_EQ(catalogue.LastLine(0), last);
    for (int32_t i = 0; i <= last; ++i)
        ASSERT_EQ(catalogue.Line(0, i), catalogue.Line(image.slot, i)) << "line " << i;
}

INSTANTIATE_TEST_SUITE_P(Slots, BuiltInImageTest, testing::ValuesIn(kImages),
                         [](const testing::TestParamInfo<ImageCase>& info) {
                             return "Slot" + std::to_string(info.param.slot);
                         });

// Every file the build embeds passes the check a loaded file passes, and its slot holds what
// loading the file gives: the embedding step only copies, so this is where a damaged image or a
// wrong copy is caught.
TEST_F(CatalogueTest, EveryEmbeddedFilePassesTheLoadersCheckAndIsItsSlot) {
    std::vector<std::string> files;
    std::istringstream list(KLX_EMBEDDED_IMAGES);
    for (std::string file; std::getline(list, file, '|');)
        files.push_back(file);
    ASSERT_EQ(static_cast<int32_t>(files.size()), Catalogue::BuiltInCount());
    for (size_t i = 0; i < files.size(); ++i) {
        const int32_t slot = static_cast<int32_t>(i) + 1;
        SCOPED_TRACE(testing::Message() << "slot " << slot << ": " << files[i]);
        const std::optional<FirmwareFileProblem> problem =
            CheckFirmwareText(ReadFileText(files[i]));
        EXPECT_EQ(problem, std::nullopt) << DescribeProblem(*problem);
        std::string error;
        ASSERT_TRUE(Load(files[i], &error)) << error;
        EXPECT_EQ(catalogue.Header(slot), catalogue.Header(0));
        ASSERT_EQ(catalogue.LastLine(slot), catalogue.LastLine(0));
        for (int32_t line = 0; line <= catalogue.LastLine(0); ++line)
            ASSERT_EQ(catalogue.Line(slot, line), catalogue.Line(0, line)) << "line " << line;
    }
}

// The update procedure picks an image by platform, print and bootloader version alone.
TEST_F(CatalogueTest, BuiltInImagesAreDistinguishable) {
    ASSERT_EQ(Catalogue::BuiltInCount(), 6);
    std::set<std::tuple<uint16_t, uint16_t, uint16_t>> keys;
    for (int32_t slot = 1; slot <= Catalogue::BuiltInCount(); ++slot) {
        const FirmwareHeader h = catalogue.Header(slot);
        EXPECT_NE(h.print, 0) << slot;
        EXPECT_TRUE(keys.emplace(h.platform, h.print, h.bootloaderVersion).second) << slot;
    }
}

} // namespace
} // namespace klx
