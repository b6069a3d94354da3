#include "FirmwareFiles.h"

#include "firmware/Catalogue.h"

#include <gtest/gtest.h>

namespace klx {
namespace {

using test::CatalogueTest;

// What the caller passes in, so that the fields the accessor must keep are visible.
FirmwareHeader Passed() {
    return FirmwareHeader{1, 2, 3, 4, 5, "passed", 6, 7};
}

FirmwareHeader Marked() {
    FirmwareHeader h = Passed();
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
    const Catalogue withFile(FirmwareImage{Passed(), {":00000001FF"}});
    catalogue = withFile;
    catalogue.LoadedFile().lines.push_back("changed");
    EXPECT_EQ(empty.LastLine(0), -1);
    EXPECT_EQ(withFile.Header(0), Passed());
    EXPECT_EQ(withFile.LastLine(0), 0);
    EXPECT_EQ(catalogue.LastLine(0), 1);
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
        FirmwareHeader header = Passed();
        int32_t lastLine = 99;
        std::string text = "stale";
        EXPECT_FALSE(catalogue.Access(c.slot, c.operation, c.index, header, lastLine, text));
        EXPECT_EQ(header, Marked());
        EXPECT_EQ(lastLine, 0);
        EXPECT_EQ(text, "");
    }
}

TEST_F(CatalogueTest, AnsweredCallsReplaceOnlyTheirOutput) {
    FirmwareHeader header = Passed();
    int32_t lastLine = 99;
    std::string text = "stale";

    ASSERT_TRUE(catalogue.Access(2, FW_HEADER, 0, header, lastLine, text));
    EXPECT_EQ(header, (FirmwareHeader{26118, 1, 14, 4, 6, "25.08.2010 13:17:30", 2, 0}));
    EXPECT_EQ(lastLine, 0);
    EXPECT_EQ(text, "");

    header = Passed();
    ASSERT_TRUE(catalogue.Access(1, FW_LAST_LINE, 0, header, lastLine, text));
    EXPECT_EQ(lastLine, 592);
    EXPECT_EQ(header, Marked());

    header = Passed();
    ASSERT_TRUE(catalogue.Access(1, FW_LINE, 592, header, lastLine, text));
    EXPECT_EQ(text, ":00000001FF");
    EXPECT_EQ(lastLine, 0);
    EXPECT_EQ(header, Marked());

    ASSERT_TRUE(catalogue.Access(0, FW_LAST_LINE, 0, header, lastLine, text));
    EXPECT_EQ(lastLine, -1);
}

TEST_F(CatalogueTest, WrappersForSlotsOutsideTheCatalogue) {
    EXPECT_EQ(catalogue.LastLine(7), 0);
    EXPECT_EQ(catalogue.LastLine(-1), 0);
    const FirmwareHeader outside = catalogue.Header(7);
    EXPECT_EQ(outside.loggerClass, 0xFFFF);
    EXPECT_EQ(outside.platform, 0xFFFF);
    EXPECT_EQ(outside.print, 0xFFFF);
    EXPECT_EQ(outside.date, "");

    // No slot chosen answers nothing either.
    EXPECT_EQ(catalogue.LastLine(kNoSlot), 0);
    EXPECT_EQ(catalogue.Line(kNoSlot, 0), "");
}

TEST_F(CatalogueTest, WrappersAnswerFromTheSlotsImage) {
    EXPECT_EQ(catalogue.LastLine(1), 592);
    EXPECT_EQ(catalogue.Line(1, 592), ":00000001FF");
    EXPECT_EQ(catalogue.Line(1, 593), "");
    EXPECT_EQ(catalogue.LastLine(5), 477);
    EXPECT_EQ(catalogue.Line(5, 0).substr(0, 9), ":40012800");
}

} // namespace
} // namespace klx
