// Loading a firmware file into slot 0: what a file that passes the whole-file check becomes, and
// that every other file is refused with a reason naming the line, leaving no lines to send.

#include "FirmwareFiles.h"
#include "GeneratedFirmware.h"

#include "firmware/Catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace klx {
namespace {

using test::CatalogueTest;
using test::GeneratedFirmware;
using test::HeaderText;
using test::kEndRecordLine;
using test::kHeaderOfLines;

// Three records built by GeneratedFirmware from indexes 0, 1 and 2.
const std::string kRecord1 = GeneratedFirmware::DataRecord(0);
const std::string kRecord2 = GeneratedFirmware::DataRecord(1);
const std::string kRecord3 = GeneratedFirmware::DataRecord(2);
// The UTF-8 byte-order mark, which a loaded file may start with.
const std::string kBom = "\xEF\xBB\xBF";

TEST_F(CatalogueTest, LoadsHeaderAndRecordLinesIntoSlot0) {
    const std::string path = Write("good.klx", HeaderText() + kRecord1 + "\n" + kRecord2 + "\n" +
                                                   kRecord3 + "\n" + kEndRecordLine + "\n");
    std::string error;
    ASSERT_TRUE(Load(path, &error)) << error;
    // LastLine is the zero-based index of the last stored line, with header lines not counted:
    // three records plus the end record give 3.
    EXPECT_EQ(catalogue.LastLine(0), 3);
    EXPECT_EQ(Slot0Lines(),
              (std::vector<std::string>{kRecord1, kRecord2, kRecord3, kEndRecordLine}));
    EXPECT_EQ(catalogue.Header(0), kHeaderOfLines);
    EXPECT_EQ(catalogue.Line(0, 3), kEndRecordLine);
}

// Harmless differences of the text: the same header and lines in slot 0.
TEST_F(CatalogueTest, HarmlessVariantsGiveTheSameImage) {
    // There is no line end behind the end record; each case adds whatever ending it tests.
    const std::string records = kRecord2 + "\n" + kEndRecordLine;
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"CR LF line ends", HeaderText("\r\n") + kRecord2 + "\r\n" + kEndRecordLine + "\r\n"},
        {"no LF behind the last line", HeaderText() + records},
        {"byte-order mark", kBom + HeaderText() + records + "\n"},
        {"empty lines behind the end record", HeaderText() + records + "\n\n\r\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Slot 0 is reset so that lines left from an earlier case cannot make a later case pass.
        catalogue = Catalogue();
        std::string error;
        ASSERT_TRUE(Load(Write("file.klx", c.content), &error)) << error;
        EXPECT_EQ(Slot0Lines(), (std::vector<std::string>{kRecord2, kEndRecordLine}));
        EXPECT_EQ(catalogue.Header(0), kHeaderOfLines);
    }
}

// Files that must not load: false, a reason that says why (with the line where there is one),
// slot 0 without lines.
TEST_F(CatalogueTest, BadFilesAreRefusedWithAReason) {
    std::string swapped = HeaderText();
    // 22 is the length of "class=26118\nversionH=1" (11 + 1 + 10), so the two lines trade places.
    swapped.replace(swapped.find("class=26118\nversionH=1"), 22, "versionH=1\nclass=26118");
    std::string garbage;
    for (int i = 0; i < 70000; ++i)
        garbage.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    std::string notNumeric = HeaderText();
    // 11 is the length of "class=26118", so only the value changes.
    notNumeric.replace(notNumeric.find("class=26118"), 11, "class=KLX56");
    std::string wide = HeaderText();
    // 91654 is above 65535, so it must not wrap into 16 bits.
    wide.replace(wide.find("class=26118"), 11, "class=91654");
    const std::string end = kEndRecordLine + "\n";
    const std::string fifo = (dir / "fifo").string();
    // A FIFO exists but is not a regular file, which the loader must refuse.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const struct {
        const char* what;
        std::string path;
        const char* reason;
    } cases[] = {
        {"missing file", (dir / "missing.klx").string(), "No such file"},
        {"directory", dir.string(), "directory"},
        {"FIFO", fifo, "not a regular file"},
        {"empty file", Write("empty.klx", ""), "the file is empty"},
        {"header lines reordered", Write("swapped.klx", swapped + kRecord1 + "\n" + end),
         "line 3: expected \"class=\""},
        {"header of three lines",
         Write("short.klx", "bootloader=2\nbootloader version=0\nclass=1\n"),
         "line 4: expected \"versionH=\""},
        {"class not numeric", Write("class.klx", notNumeric + kRecord1 + "\n" + end),
         "line 3: class \"KLX56\" is not an integer"},
        {"class beyond 16 bits", Write("wide.klx", wide + kRecord1 + "\n" + end),
         "line 3: class 91654 is out of range (0 to 65535)"},
        {"only the header", Write("header.klx", HeaderText()), "the file has no data records"},
        {"blank line among the records",
         Write("blank.klx", HeaderText() + kRecord1 + "\n\n" + kRecord2 + "\n" + end),
         "line 10: blank line among the records"},
        {"header line among the records",
         Write("equals.klx", HeaderText() + kRecord1 + "\nx=1\n" + end),
         "line 10: header line among the records"},
        {"NUL in a record", Write("nul.klx", HeaderText() + std::string(":\0", 2) + "\n" + end),
         "line 9:"},
        {"non-ASCII bytes", Write("bytes.klx", HeaderText() + "\xC3\xA4\xFF\x80\n" + end),
         "line 9:"},
        {"a 100,000 character line",
         Write("long.klx", HeaderText() + ":" + std::string(100000, 'A') + "\n" + end), "line 9:"},
        {"binary garbage", Write("garbage.klx", garbage), "line 1:"},
        {"100,000 character header line",
         Write("longheader.klx",
               "bootloader=2\nbootloader version=" + std::string(100000, '1') + "\n"),
         "line 2:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Slot 0 holds a file before, so that emptying it shows.
        ASSERT_TRUE(Load(Write("previous.klx", HeaderText() + kRecord1 + "\n" + end)));
        std::string error;
        EXPECT_FALSE(Load(c.path, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // A LastLine of -1 and an empty Line(0, 0) mean slot 0 holds no lines after the refusal.
        EXPECT_EQ(catalogue.LastLine(0), -1);
        EXPECT_EQ(catalogue.Line(0, 0), "");
        // Load with no error string must refuse the same file without throwing.
        EXPECT_NO_THROW(Load(c.path)); // without a place for the reason
    }
}

TEST_F(CatalogueTest, UnreadableFileIsRefused) {
    // Root ignores permission bits, so the file could be read and the case would prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their permissions";
    const std::string path =
        Write("locked.klx", HeaderText() + kRecord1 + "\n" + kEndRecordLine + "\n");
    // Mode 0 removes every permission, so the open fails.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    std::string error;
    EXPECT_FALSE(Load(path, &error));
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    EXPECT_EQ(catalogue.LastLine(0), -1);
    FirmwareHeader header;
    EXPECT_THROW(LoadFirmwareHeader(path, header), FileReadError);
}

TEST_F(CatalogueTest, LoadHeaderReplacesOnlyTheHeader) {
    ASSERT_TRUE(Load(Write("lines.klx", HeaderText() + kRecord2 + "\n" + kEndRecordLine + "\n")));
    // LoadedFile().header is a reference into slot 0, so only the header changes and the two lines
    // stay.
    LoadFirmwareHeader(Write("header.klx", GeneratedFirmware().Text()),
                       catalogue.LoadedFile().header);
    EXPECT_EQ(catalogue.Header(0),
              (FirmwareHeader{26118, 2, 0, 12, 18, "05.07.2017 09:23:56", 3, 0}));
    EXPECT_EQ(Slot0Lines(), (std::vector<std::string>{kRecord2, kEndRecordLine}));
}

// The header alone is read only from a file that would load whole.
TEST_F(CatalogueTest, LoadHeaderFailuresRaiseAndKeepTheLines) {
    ASSERT_TRUE(Load(Write("lines.klx", HeaderText() + kRecord2 + "\n" + kEndRecordLine + "\n")));
    const FirmwareHeader before = catalogue.Header(0);
    GeneratedFirmware damaged;
    damaged.Line(10) = GeneratedFirmware::DataRecord(1, 32);
    FirmwareHeader& header = catalogue.LoadedFile().header;
    EXPECT_THROW(LoadFirmwareHeader((dir / "missing.klx").string(), header), FileReadError);
    EXPECT_THROW(LoadFirmwareHeader(dir.string(), header), FileReadError);
    // An empty or malformed file is a ConvertError here; FileReadError is only for a missing path
    // or a directory.
    EXPECT_THROW(LoadFirmwareHeader(Write("empty.klx", ""), header), ConvertError);
    EXPECT_THROW(
        LoadFirmwareHeader(Write("bad.klx", "bootloader=3\nbootloader version=x\n"), header),
        ConvertError);
    try {
        LoadFirmwareHeader(Write("damaged.klx", damaged.Text()), header);
        ADD_FAILURE() << "a damaged record was not refused";
    } catch (const ConvertError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "line 10: data record of 32 bytes; the bootloader takes 64-byte records only");
    }
    // Unlike ReadFirmwareHeader, which keeps the fields read before a failure, no failed call here
    // changed the header, even bad.klx, whose bootloader line is valid.
    EXPECT_EQ(catalogue.Header(0), before);
    EXPECT_EQ(Slot0Lines(), (std::vector<std::string>{kRecord2, kEndRecordLine}));
}

} // namespace
} // namespace klx
