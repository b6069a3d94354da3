#include "FirmwareFiles.h"

#include "firmware/Catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace klx {
namespace {

using test::CatalogueTest;
using test::HEADER_OF_LINES;
using test::HeaderText;

const std::string R1 = ":0300300002337A1E";
const std::string R2 = ":0100000001FE";
const std::string R3 = ":020010001234A8";
const std::string END = ":00000001FF";

TEST_F(CatalogueTest, LoadsRecordLinesAndSelectsSlot0) {
    const std::string path =
        Write("good.klx", HeaderText() + R1 + "\n" + R2 + "\n" + R3 + "\n" + END + "\n");
    std::string error;
    ASSERT_TRUE(LoadFirmwareFile(path, &error)) << error;
    EXPECT_EQ(SelectedFirmware.load(), 0);
    EXPECT_EQ(GetFirmwareLastLine(0), 3);
    EXPECT_EQ(Slot0Lines(), (std::vector<std::string>{R1, R2, R3, END}));
    EXPECT_EQ(GetFirmwareHeader(0), HEADER_OF_LINES);
    EXPECT_EQ(GetSelectedLine(3), END);
}

// One file per row: how its lines end up in slot 0.
TEST_F(CatalogueTest, LineSplittingAndHeaderRemoval) {
    const struct {
        const char* what;
        std::string content;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF line ends", HeaderText("\r\n") + R2 + "\r\n" + END + "\r\n", {R2, END}},
        {"no LF behind the last line", HeaderText() + R2 + "\n" + END, {R2, END}},
        {"blank line kept in place", HeaderText() + "\n" + R2 + "\n" + END + "\n", {"", R2, END}},
        {"only the header", HeaderText(), {}},
        {"every line with = removed", HeaderText() + R2 + "\nx=1\n" + END + "\n", {R2, END}},
        {"CR inside a line stays", HeaderText() + "a\rb\n" + END + "\n", {"a\rb", END}},
        {"non-ASCII bytes kept",
         HeaderText() + "\xC3\xA4\xFF\x80\n" + END + "\n",
         {"\xC3\xA4\xFF\x80", END}},
        {"a 100,000 character line",
         HeaderText() + std::string(100000, 'A') + "\n" + END,
         {std::string(100000, 'A'), END}},
        {"NUL bytes kept", HeaderText() + std::string("a\0b", 3) + "\n", {std::string("a\0b", 3)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCatalogue();
        std::string error;
        ASSERT_TRUE(LoadFirmwareFile(Write("file.klx", c.content), &error)) << error;
        EXPECT_EQ(SelectedFirmware.load(), 0);
        EXPECT_EQ(GetFirmwareLastLine(0), static_cast<int32_t>(c.lines.size()) - 1);
        EXPECT_EQ(Slot0Lines(), c.lines);
        EXPECT_EQ(GetFirmwareHeader(0), HEADER_OF_LINES);
    }
}

TEST_F(CatalogueTest, HeaderValueOutside16BitsKeepsTheLowBits) {
    std::string content = HeaderText();
    content.replace(content.find("class=26118"), 11, "class=91654"); // 0x16606
    ASSERT_TRUE(LoadFirmwareFile(Write("wide.klx", content + END + "\n")));
    EXPECT_EQ(GetFirmwareHeader(0).klx_class, 26118);
}

// Files that must not load: false, a reason that says why, nothing selected, slot 0 empty.
TEST_F(CatalogueTest, BadFilesAreRefusedWithAReason) {
    std::string swapped = HeaderText();
    swapped.replace(swapped.find("class=26118\nversionH=1"), 22, "versionH=1\nclass=26118");
    std::string garbage;
    for (int i = 0; i < 70000; ++i)
        garbage.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    std::string notNumeric = HeaderText();
    notNumeric.replace(notNumeric.find("class=26118"), 11, "class=KLX56");
    const std::string fifo = (Dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const struct {
        const char* what;
        std::string path;
        const char* reason;
    } cases[] = {
        {"missing file", (Dir / "missing.klx").string(), "No such file"},
        {"directory", Dir.string(), "directory"},
        {"FIFO", fifo, "not a regular file"},
        {"empty file", Write("empty.klx", ""), "is empty"},
        {"header lines reordered", Write("swapped.klx", swapped + END + "\n"),
         "'' is not a valid integer value"},
        {"header of three lines",
         Write("short.klx", "bootloader=2\nbootloader version=0\nclass=1\n"),
         "'' is not a valid integer value"},
        {"class not numeric", Write("class.klx", notNumeric),
         "'KLX56' is not a valid integer value"},
        {"binary garbage", Write("garbage.klx", garbage), "not a valid integer value"},
        {"100,000 character header line",
         Write("long.klx", "bootloader=2\nbootloader version=" + std::string(100000, '1') + "\n"),
         "not a valid integer value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Slot 0 holds a file before, so that emptying it shows.
        ASSERT_TRUE(LoadFirmwareFile(Write("previous.klx", HeaderText() + END + "\n")));
        std::string error;
        EXPECT_FALSE(LoadFirmwareFile(c.path, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(SelectedFirmware.load(), -1);
        EXPECT_EQ(GetFirmwareLastLine(0), -1);
        EXPECT_EQ(GetSelectedLine(0), "");
        EXPECT_NO_THROW(LoadFirmwareFile(c.path)); // without a place for the reason
    }
}

TEST_F(CatalogueTest, UnreadableFileIsRefused) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their permissions";
    const std::string path = Write("locked.klx", HeaderText() + END + "\n");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    std::string error;
    EXPECT_FALSE(LoadFirmwareFile(path, &error));
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    EXPECT_EQ(SelectedFirmware.load(), -1);
    EXPECT_THROW(LoadFirmwareHeader(path), EInOutError);
}

// A failing header leaves the fields read before the failure and the older ones behind them.
TEST_F(CatalogueTest, FailedLoadKeepsThePartlyReadHeader) {
    ASSERT_TRUE(LoadFirmwareFile(Write("first.klx", HeaderText() + R2 + "\n" + END + "\n")));
    const std::string bad = "bootloader=3\nbootloader version=0\nclass=KLX\nversionH=9\n";
    EXPECT_FALSE(LoadFirmwareFile(Write("bad.klx", bad)));
    TBl3FileHeader expected = HEADER_OF_LINES;
    expected.klx_bl = 3;
    expected.klx_bl_ver = 0;
    EXPECT_EQ(GetFirmwareHeader(0), expected);
    EXPECT_EQ(GetFirmwareLastLine(0), -1);
    EXPECT_EQ(SelectedFirmware.load(), -1);
}

TEST_F(CatalogueTest, LoadHeaderReplacesOnlyTheHeader) {
    ASSERT_TRUE(LoadFirmwareFile(Write("lines.klx", HeaderText() + R2 + "\n" + END + "\n")));
    SelectedFirmware = -1;
    const std::string other = "bootloader=3\nbootloader version=0\nclass=26118\nversionH=2\n"
                              "versionL=0\nplatform=12\nprint=18\ndate=05.07.2017 09:23:56\n";
    LoadFirmwareHeader(Write("header.klx", other));
    EXPECT_EQ(SelectedFirmware.load(), 0);
    EXPECT_EQ(GetFirmwareHeader(0),
              (TBl3FileHeader{26118, 2, 0, 12, 18, "05.07.2017 09:23:56", 3, 0}));
    EXPECT_EQ(Slot0Lines(), (std::vector<std::string>{R2, END}));
}

TEST_F(CatalogueTest, LoadHeaderFailuresRaiseAndKeepTheSelection) {
    ASSERT_TRUE(LoadFirmwareFile(Write("lines.klx", HeaderText() + R2 + "\n" + END + "\n")));
    SelectedFirmware = 3;
    EXPECT_THROW(LoadFirmwareHeader((Dir / "missing.klx").string()), EInOutError);
    EXPECT_THROW(LoadFirmwareHeader(Dir.string()), EInOutError);
    EXPECT_THROW(LoadFirmwareHeader(Write("empty.klx", "")), EConvertError);
    EXPECT_THROW(LoadFirmwareHeader(Write("bad.klx", "bootloader=3\nbootloader version=x\n")),
                 EConvertError);
    EXPECT_EQ(SelectedFirmware.load(), 3);
    EXPECT_EQ(Slot0Lines(), (std::vector<std::string>{R2, END}));
}

} // namespace
} // namespace klx
