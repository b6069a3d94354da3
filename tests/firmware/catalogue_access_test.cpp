#include "FirmwareFiles.h"

#include "firmware/Catalogue.h"

#include <gtest/gtest.h>

namespace klx {
namespace {

using test::CatalogueTest;

FirmwareHeader Passed() {
    return FirmwareHeader{1, 2, 3, 4, 5, "passed", 6, 7};
}

// What a slot that holds nothing answers: the three codes marked, nothing else.
FirmwareHeader Marked() {
    FirmwareHeader h;
    h.loggerClass = 0xFFFF;
    h.platform = 0xFFFF;
    h.print = 0xFFFF;
    return h;
}

TEST_F(CatalogueTest, StartsWithAnEmptySlot0) {
    EXPECT_EQ(catalogue.Header(0), FirmwareHeader{});
    EXPECT_EQ(catalogue.LastLine(0), -1);
    EXPECT_EQ(Catalogue::BuiltInCount(), 6);
}

// Each holder of a catalogue has its own slot 0: loading into one leaves a copy alone.
TEST_F(CatalogueTest, CopiesKeepTheirOwnLoadedFile) {
    const Catalogue empty = catalogue;
    const Catalogue withFile(FirmwareImage{Passed(), {":00000001FF"}, {}, {}});
    catalogue = withFile;
    catalogue.LoadedFile().lines.push_back("changed");
    EXPECT_EQ(empty.LastLine(0), -1);
    EXPECT_EQ(withFile.Header(0), Passed());
    EXPECT_EQ(withFile.LastLine(0), 0);
    EXPECT_EQ(catalogue.LastLine(0), 1);
}

// Slots outside the catalogue, no slot chosen among them: the header marked, last line 0 and
// every line empty.
TEST_F(CatalogueTest, SlotsOutsideTheCatalogueHoldNothing) {
    for (const int32_t slot : {7, -1, kNoSlot, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(testing::Message() << "slot " << slot);
        EXPECT_EQ(catalogue.Header(slot), Marked());
        EXPECT_EQ(catalogue.LastLine(slot), 0);
        EXPECT_EQ(catalogue.Line(slot, 0), "");
    }
}

// Lines outside an image read as empty.
TEST_F(CatalogueTest, LinesOutsideTheImageAreEmpty) {
    const struct {
        int32_t slot, index;
    } cases[] = {
        {1, 593}, {1, -1}, {6, 572}, {0, 0}, {0, -1}, {5, INT32_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " index " << c.index);
        EXPECT_EQ(catalogue.Line(c.slot, c.index), "");
    }
}

TEST_F(CatalogueTest, SlotsAnswerFromTheirImage) {
    EXPECT_EQ(catalogue.Header(2),
              (FirmwareHeader{26118, 1, 14, 4, 6, "25.08.2010 13:17:30", 2, 0}));
    EXPECT_EQ(catalogue.LastLine(1), 592);
    EXPECT_EQ(catalogue.Line(1, 592), ":00000001FF");
    EXPECT_EQ(catalogue.LastLine(5), 477);
    EXPECT_EQ(catalogue.Line(5, 0).substr(0, 9), ":40012800");
    EXPECT_EQ(catalogue.LastLine(0), -1);
}

} // namespace
} // namespace klx
