#include "FirmwareFiles.h"

#include "firmware/Catalogue.h"

#include <gtest/gtest.h>

namespace klx {
namespace {

using test::CatalogueTest;

// What the caller passes in, so that the fields the accessor must keep are visible.
TBl3FileHeader Passed() {
    return TBl3FileHeader{1, 2, 3, 4, 5, "passed", 6, 7};
}

TBl3FileHeader Marked() {
    TBl3FileHeader h = Passed();
    h.klx_class = 0xFFFF;
    h.klx_platform = 0xFFFF;
    h.klx_print = 0xFFFF;
    return h;
}

TEST_F(CatalogueTest, StartsEmptyAndUnselected) {
    EXPECT_EQ(SelectedFirmware.load(), -1);
    EXPECT_EQ(GetFirmwareHeader(0), TBl3FileHeader{});
    EXPECT_EQ(GetFirmwareLastLine(0), -1);
    EXPECT_EQ(BuiltInFirmwareCount(), 6);
}

// Calls that cannot be answered: result false, the three codes marked, the caller's other
// fields kept, LastLine 0 and Text empty.
TEST_F(CatalogueTest, UnanswerableCallsMarkTheHeader) {
    const struct {
        int32_t slot, operation, index;
    } cases[] = {
        {7, FW_HEADER, 0},
        {-1, FW_HEADER, 0},
        {INT32_MIN, FW_LAST_LINE, 0},
        {7, FW_LINE, 0},
        {1, 3, 0},
        {1, -1, 0},
        {0, 3, 0},
        {1, FW_LINE, 593},
        {1, FW_LINE, -1},
        {6, FW_LINE, 572},
        {0, FW_LINE, 0},
        {0, FW_LINE, -1},
        {5, FW_LINE, INT32_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "slot " << c.slot << " operation " << c.operation << " index " << c.index);
        TBl3FileHeader header = Passed();
        int32_t lastLine = 99;
        std::string text = "stale";
        EXPECT_FALSE(FirmwareAccess(c.slot, c.operation, c.index, header, lastLine, text));
        EXPECT_EQ(header, Marked());
        EXPECT_EQ(lastLine, 0);
        EXPECT_EQ(text, "");
    }
}

TEST_F(CatalogueTest, AnsweredCallsReplaceOnlyTheirOutput) {
    TBl3FileHeader header = Passed();
    int32_t lastLine = 99;
    std::string text = "stale";

    ASSERT_TRUE(FirmwareAccess(2, FW_HEADER, 0, header, lastLine, text));
    EXPECT_EQ(header, (TBl3FileHeader{26118, 1, 14, 4, 6, "25.08.2010 13:17:30", 2, 0}));
    EXPECT_EQ(lastLine, 0);
    EXPECT_EQ(text, "");

    header = Passed();
    ASSERT_TRUE(FirmwareAccess(1, FW_LAST_LINE, 0, header, lastLine, text));
    EXPECT_EQ(lastLine, 592);
    EXPECT_EQ(header, Marked());

    header = Passed();
    ASSERT_TRUE(FirmwareAccess(1, FW_LINE, 592, header, lastLine, text));
    EXPECT_EQ(text, ":00000001FF");
    EXPECT_EQ(lastLine, 0);
    EXPECT_EQ(header, Marked());

    ASSERT_TRUE(FirmwareAccess(0, FW_LAST_LINE, 0, header, lastLine, text));
    EXPECT_EQ(lastLine, -1);
}

TEST_F(CatalogueTest, WrappersForSlotsOutsideTheCatalogue) {
    EXPECT_EQ(GetFirmwareLastLine(7), 0);
    EXPECT_EQ(GetFirmwareLastLine(-1), 0);
    const TBl3FileHeader outside = GetFirmwareHeader(7);
    EXPECT_EQ(outside.klx_class, 0xFFFF);
    EXPECT_EQ(outside.klx_platform, 0xFFFF);
    EXPECT_EQ(outside.klx_print, 0xFFFF);
    EXPECT_EQ(outside.klx_date, "");

    ASSERT_EQ(SelectedFirmware.load(), -1);
    EXPECT_EQ(GetSelectedLastLine(), 0);
    EXPECT_EQ(GetSelectedLine(0), "");
}

TEST_F(CatalogueTest, SelectedSlotAnswersTheSelectedWrappers) {
    EXPECT_EQ(GetFirmwareLastLine(1), 592);
    EXPECT_EQ(GetFirmwareLastLine(5), 477);
    SelectedFirmware = 1;
    EXPECT_EQ(GetSelectedLastLine(), 592);
    EXPECT_EQ(GetSelectedLine(592), ":00000001FF");
    EXPECT_EQ(GetSelectedLine(593), "");
    SelectedFirmware = 5;
    EXPECT_EQ(GetSelectedLastLine(), 477);
    EXPECT_EQ(GetSelectedLine(0).substr(0, 9), ":40012800");
}

} // namespace
} // namespace klx
