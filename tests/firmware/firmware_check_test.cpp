/*
 * Tests CheckFirmwareText, the check a firmware file's text passes before anything is sent. A
 * generated file of eight header lines, four 64-byte data records and an end record is accepted as
 * it is, then damaged in one place, and the returned problem must name the damaged 1-based line (0
 * for problems of the whole file) and contain the expected message. Further tests cover line-end
 * variants, byte-order marks, control characters in header text, cut-short messages and the line
 * prefix DescribeProblem adds. The checked-in image files and the fuzz seed files are judged as
 * well.
 */
#include "GeneratedFirmware.h"

#include "firmware/FirmwareCheck.h"
#include "protocol/HexRecord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace klx {
namespace {

using test::GeneratedFirmware;
using test::kEndRecordLine;
using test::RecordLine;

// The UTF-8 encoding of the byte-order mark U+FEFF, which the checker skips once at the start of
// the text.
const std::string kBom = "\xEF\xBB\xBF";

// Reads the file byte for byte, so CR LF pairs and a byte-order mark reach the checker unchanged;
// a file that cannot be opened yields an empty string, which the callers assert against.
std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void InsertBefore(GeneratedFirmware& file, int number, const std::string& line) {
    file.lines.insert(file.lines.begin() + (number - 1), line);
}

void Remove(GeneratedFirmware& file, int number) {
    file.lines.erase(file.lines.begin() + (number - 1));
}

// Turns a check result into text for failure messages, with "accepted" for no problem.
std::string Describe(const std::optional<FirmwareFileProblem>& problem) {
    return problem ? DescribeProblem(*problem) : "accepted";
}

TEST(FirmwareCheck, GeneratedFileIsAcceptedAndDecodesWithTheRecordCodec) {
    const GeneratedFirmware file;
    // The untouched generated file must pass, since every damage case below is measured against
    // it.
    EXPECT_EQ(CheckFirmwareText(file.Text()), std::nullopt)
        << Describe(CheckFirmwareText(file.Text()));
    // The generator is only a fair base if the codec the worker streams with agrees with it.
    for (size_t i = 8; i < file.lines.size(); ++i) {
        HexCodec codec;
        codec.line = file.lines[i];
        EXPECT_TRUE(codec.Decode()) << file.lines[i];
    }
}

// Line ends, a byte-order mark and editor leftovers that do not change what gets programmed.
TEST(FirmwareCheck, HarmlessVariantsAreAccepted) {
    // Each variant keeps the same header and records and differs only in line ends, a leading
    // mark, trailing empty lines or the number of records.
    const GeneratedFirmware base;
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"LF", base.Text()},
        {"CR LF", base.Text("\r\n")},
        {"no LF behind the end record", base.Text("\n", false)},
        {"no CR LF behind the end record", base.Text("\r\n", false)},
        {"CR but no LF behind the end record", base.Text("\n", false) + "\r"},
        {"byte-order mark", kBom + base.Text()},
        {"byte-order mark and CR LF", kBom + base.Text("\r\n")},
        {"empty lines after the end record", base.Text() + "\n\n"},
        {"CR LF empty lines after the end record", base.Text("\r\n") + "\r\n\r\n"},
        {"one data record", GeneratedFirmware(1).Text()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<FirmwareFileProblem> problem = CheckFirmwareText(c.text);
        EXPECT_EQ(problem, std::nullopt) << Describe(problem);
    }
}

// Header values in every syntax the header reader takes, and the ends of the ranges.
TEST(FirmwareCheck, HeaderValuesAtTheirLimitsAreAccepted) {
    // Each case replaces one header line of an otherwise valid file, so any refusal comes from
    // that value alone.
    const struct {
        int line;
        const char* text;
    } cases[] = {
        {1, "bootloader=2"},
        {2, "bootloader version=65535"},
        {3, "class=0x6606"},
        {3, "class=$6606"},
        {3, "class=  +26118"},
        {4, "versionH=255"},
        {5, "versionL=0"},
        {5, "versionL=-0"},
        {6, "platform=0xFFFF"},
        {7, "print=0"},
        {8, "date="},
        {8, "date=a=b, anything \xC3\xA4"},
        // Bytes from 0x80 on are text in some encoding, valid UTF-8 or not.
        {8, "date=\xE4\xF6\xFC\x80\x9B\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        GeneratedFirmware file;
        // Line numbers 1 to 8 are the header keys in their required order, so a case only changes
        // the value, never the key's position.
        file.Line(c.line) = c.text;
        const std::optional<FirmwareFileProblem> problem = CheckFirmwareText(file.Text());
        EXPECT_EQ(problem, std::nullopt) << Describe(problem);
    }
}

// Every way of damaging the generated file (header lines 1-8, data records 9-12, end record 13)
// that must stop it before anything is sent, with the line the problem is reported on.
TEST(FirmwareCheck, DamagedFilesAreRefusedAtTheDamagedLine) {
    const std::string record10 = GeneratedFirmware::DataRecord(1);
    const std::string checksum10 = record10.substr(record10.size() - 2);
    // One more than the true checksum; HexByteText keeps only the low byte, so a checksum of FF
    // gives 00 and the value still differs.
    const std::string wrongChecksum10 = test::HexByteText(std::stoul(checksum10, nullptr, 16) + 1);

    const struct {
        const char* what;
        std::function<void(GeneratedFirmware&)> damage;
        // The 1-based line the problem must be reported on; 0 means a problem of the whole file,
        // such as no data records or no end record.
        int32_t line;
        // Only has to occur inside the reported text, so some cases give just the start of the
        // message.
        std::string message;
    } cases[] = {
        // Header
        {"missing header key", [](GeneratedFirmware& f) { Remove(f, 3); }, 3,
         "expected \"class=\", found \"versionH=2\""},
        {"key in other case", [](GeneratedFirmware& f) { f.Line(6) = "Platform=12"; }, 6,
         "expected \"platform=\", found \"Platform=12\""},
        {"key with a blank before =", [](GeneratedFirmware& f) { f.Line(7) = "print =18"; }, 7,
         "expected \"print=\""},
        {"header line without =", [](GeneratedFirmware& f) { f.Line(8) = "date 05.07.2017"; }, 8,
         "expected \"date=\""},
        {"empty header line", [](GeneratedFirmware& f) { f.Line(2) = ""; }, 2,
         "expected \"bootloader version=\", found an empty line"},
        {"bootloader 4", [](GeneratedFirmware& f) { f.Line(1) = "bootloader=4"; }, 1,
         "bootloader \"4\" must be 2 or 3"},
        {"bootloader with a blank", [](GeneratedFirmware& f) { f.Line(1) = "bootloader= 3"; }, 1,
         "bootloader \" 3\" must be 2 or 3"},
        {"platform above 16 bits", [](GeneratedFirmware& f) { f.Line(6) = "platform=65548"; }, 6,
         "platform 65548 is out of range (0 to 65535)"},
        {"versionH above 8 bits", [](GeneratedFirmware& f) { f.Line(4) = "versionH=300"; }, 4,
         "versionH 300 is out of range (0 to 255)"},
        {"negative versionL", [](GeneratedFirmware& f) { f.Line(5) = "versionL=-1"; }, 5,
         "versionL -1 is out of range (0 to 255)"},
        {"hex print above 16 bits", [](GeneratedFirmware& f) { f.Line(7) = "print=$10000"; }, 7,
         "print $10000 is out of range (0 to 65535)"},
        {"hex pattern of -1",
         [](GeneratedFirmware& f) { f.Line(2) = "bootloader version=0xFFFFFFFF"; }, 2,
         "bootloader version 0xFFFFFFFF is out of range (0 to 65535)"},
        {"class not an integer", [](GeneratedFirmware& f) { f.Line(3) = "class=KLX"; }, 3,
         "class \"KLX\" is not an integer"},
        {"class with a trailing blank", [](GeneratedFirmware& f) { f.Line(3) = "class=26118 "; }, 3,
         "class \"26118 \" is not an integer"},
        {"empty class", [](GeneratedFirmware& f) { f.Line(3) = "class="; }, 3,
         "class \"\" is not an integer"},
        {"header only", [](GeneratedFirmware& f) { f.lines.resize(8); }, 0,
         "the file has no data records"},
        {"end record right after the header",
         [](GeneratedFirmware& f) { f.lines.erase(f.lines.begin() + 8, f.lines.end() - 1); }, 0,
         "the file has no data records"},
        {"header cut short", [](GeneratedFirmware& f) { f.lines.resize(3); }, 4,
         "expected \"versionH=\", found the end of the file"},

        // Records
        {"32-byte data record",
         [](GeneratedFirmware& f) { f.Line(11) = GeneratedFirmware::DataRecord(2, 32); }, 11,
         "data record of 32 bytes; the bootloader takes 64-byte records only"},
        {"empty data record", [](GeneratedFirmware& f) { f.Line(9) = RecordLine(0xA000, 0, {}); },
         9, "data record of 0 bytes"},
        {"65-byte data record",
         [](GeneratedFirmware& f) { f.Line(12) = GeneratedFirmware::DataRecord(3, 65); }, 12,
         "data record of 65 bytes"},
        {"extended linear address record",
         [](GeneratedFirmware& f) {
             InsertBefore(f, 9, RecordLine(0, 4, {0x00, 0x01}));
         },
         9, "record type 04 (extended linear address) is not supported"},
        {"start linear address record",
         [](GeneratedFirmware& f) {
             InsertBefore(f, 13, RecordLine(0, 5, {0, 0, 0x44, 0}));
         },
         13, "record type 05 (start linear address) is not supported"},
        {"64-byte record of an unknown type",
         [](GeneratedFirmware& f) {
             // A full 64 bytes at the next address, so the unknown type 0x20 is the only fault
             // left to report.
             f.Line(10) = RecordLine(0xA040, 0x20, test::DataBytes(64, 0));
         },
         10, "record type 20 is not supported"},
        {"bad checksum", [&](GeneratedFirmware& f) { f.Line(10).replace(137, 2, wrongChecksum10); },
         10, "checksum is " + checksum10 + ", the record says " + wrongChecksum10},
        {"data byte changed", [](GeneratedFirmware& f) { f.Line(9).replace(9, 2, "FF"); }, 9,
         "checksum is "},
        {"non-hex character", [](GeneratedFirmware& f) { f.Line(11)[19] = 'G'; }, 11,
         "\"G\" in column 20 is no hex digit"},
        {"lower-case hex", [](GeneratedFirmware& f) { f.Line(10)[3] = 'a'; }, 10,
         "lower-case hex digit \"a\" in column 4; record lines need upper-case digits"},
        {"NUL in a record", [](GeneratedFirmware& f) { f.Line(12)[40] = '\0'; }, 12,
         "NUL in column 41 is no hex digit"},
        {"CR inside a record", [](GeneratedFirmware& f) { f.Line(9).insert(5, "\r"); }, 9,
         "CR in column 6 is no hex digit"},
        {"blank behind a record", [](GeneratedFirmware& f) { f.Line(9) += " "; }, 9,
         "a space in column 140 is no hex digit"},
        {"non-ASCII byte", [](GeneratedFirmware& f) { f.Line(9)[2] = '\xC3'; }, 9,
         "byte 0xC3 in column 3 is no hex digit"},
        {"line without colon", [](GeneratedFirmware& f) { f.Line(10)[0] = ';'; }, 10,
         "a record line starts with \":\", found \";\""},
        {"odd number of digits", [](GeneratedFirmware& f) { f.Line(10).pop_back(); }, 10,
         "odd number of hex digits (137)"},
        {"record shorter than its count", [](GeneratedFirmware& f) { f.Line(11).erase(20, 2); }, 11,
         "a record of 64 bytes has 139 characters, the line has 137"},
        {"colon alone", [](GeneratedFirmware& f) { f.Line(10) = ":"; }, 10,
         "record too short: 0 hex digits, at least 10 needed"},
        {"blank line among records", [](GeneratedFirmware& f) { InsertBefore(f, 11, ""); }, 11,
         "blank line among the records"},
        {"blank line after the header", [](GeneratedFirmware& f) { InsertBefore(f, 9, ""); }, 9,
         "blank line among the records"},
        {"blank line before the end record", [](GeneratedFirmware& f) { InsertBefore(f, 13, ""); },
         13, "blank line among the records"},
        {"header line among records", [](GeneratedFirmware& f) { InsertBefore(f, 10, "print=18"); },
         10, "header line among the records: \"print=18\""},

        // End record
        {"missing end record", [](GeneratedFirmware& f) { f.lines.pop_back(); }, 0,
         "the file has no end record; the last record is on line 12"},
        {"missing end record, empty lines behind the records",
         [](GeneratedFirmware& f) {
             f.Line(13) = "";
             f.lines.push_back("");
         },
         0, "the file has no end record; the last record is on line 12"},
        {"end record with a bad checksum", [](GeneratedFirmware& f) { f.Line(13) = ":00000001FE"; },
         13, "checksum is FF, the record says FE"},
        {"end record with an address", [](GeneratedFirmware& f) { f.Line(13) = ":00000101FE"; }, 13,
         "end record must read \":00000001FF\", found \":00000101FE\""},
        {"end record with data",
         [](GeneratedFirmware& f) { f.Line(13) = RecordLine(0, 1, {0x00}); }, 13,
         "end record must read \":00000001FF\""},
        {"end record cut short", [](GeneratedFirmware& f) { f.Line(13) = ":000001FF"; }, 13,
         "record too short: 8 hex digits"},
        {"end record not last", [](GeneratedFirmware& f) { std::swap(f.Line(12), f.Line(13)); }, 13,
         "nothing but empty lines may follow the end record on line 12"},
        {"records after an empty line behind the end record",
         [](GeneratedFirmware& f) {
             f.lines.push_back("");
             f.lines.push_back(GeneratedFirmware::DataRecord(4));
         },
         15, "nothing but empty lines may follow the end record on line 13"},
        {"text after the end record", [](GeneratedFirmware& f) { f.lines.push_back(" "); }, 14,
         "nothing but empty lines may follow the end record on line 13"},
        {"two end records", [](GeneratedFirmware& f) { f.lines.push_back(kEndRecordLine); }, 14,
         "second end record; the first is on line 13"},
    };
    // Each case starts from a fresh file, so no damage carries over into the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GeneratedFirmware file;
        c.damage(file);
        // Each damage must be found on the same line and with the same message for LF and for CR
        // LF line ends, so the CR of a CR LF pair never shifts a line number or changes the
        // verdict.
        for (const char* end : {"\n", "\r\n"}) {
            SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
            const std::optional<FirmwareFileProblem> problem = CheckFirmwareText(file.Text(end));
            // ASSERT rather than EXPECT, because the next lines dereference the problem.
            ASSERT_NE(problem, std::nullopt);
            EXPECT_EQ(problem->line, c.line) << problem->what;
            EXPECT_NE(problem->what.find(c.message), std::string::npos) << problem->what;
        }
    }
}

// A date is shown in tables and reports; a control character in it would cut them short or
// take over the terminal.
TEST(FirmwareCheck, ControlCharactersInAHeaderTextAreRefused) {
    // Columns count from the start of the line, so the first value character after "date=" is
    // column 6; the NUL case is built with an explicit length of 11 so the NUL stays in the
    // string, and lands in column 11.
    const struct {
        std::string date;
        std::string message;
    } cases[] = {
        {std::string("05.07\0.2017", 11), "date holds NUL in column 11"},
        {"\x1B[31mred", "date holds byte 0x1B in column 6"},
        {"bell\a", "date holds byte 0x07 in column 10"},
        {"05.07.2017\t09:23", "date holds TAB in column 16"},
        {"05.07.2017\x7F", "date holds byte 0x7F in column 16"},
        {"\x1F", "date holds byte 0x1F in column 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        GeneratedFirmware file;
        file.Line(8) = "date=" + c.date;
        const std::optional<FirmwareFileProblem> problem = CheckFirmwareText(file.Text());
        ASSERT_NE(problem, std::nullopt);
        EXPECT_EQ(problem->line, 8);
        // The whole message is compared: the character and its column, then the fixed remark about
        // printable values.
        EXPECT_EQ(problem->what, c.message + "; header values must be printable");
    }
}

// A file saved with CR alone at its line ends is one long line to the loader; the refusal names
// the line ends, not the garbled value they make.
TEST(FirmwareCheck, CrOnlyLineEndsAreNamed) {
    const GeneratedFirmware file;
    // A second copy whose LF ends become CR from the first record on, while the header keeps its
    // LF ends.
    std::string recordsWithCr = GeneratedFirmware().Text();
    const size_t firstRecord = recordsWithCr.find("\n:");
    for (size_t at = recordsWithCr.find('\n', firstRecord + 1); at != std::string::npos;
         at = recordsWithCr.find('\n', at + 1))
        recordsWithCr[at] = '\r';
    const struct {
        const char* what;
        std::string text;
        int32_t line;
    } cases[] = {
        {"the whole file", file.Text("\r"), 1},
        {"the records only", recordsWithCr, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<FirmwareFileProblem> problem = CheckFirmwareText(c.text);
        ASSERT_NE(problem, std::nullopt);
        EXPECT_EQ(problem->line, c.line);
        EXPECT_EQ(problem->what, "the line ends with CR alone (old Mac line ends); lines must end "
                                 "with LF or CR LF");
    }
}

TEST(FirmwareCheck, TextWithoutAHeaderIsRefused) {
    const struct {
        const char* what;
        std::string text;
        FirmwareFileProblem problem;
    } cases[] = {
        {"empty", "", {0, "the file is empty"}},
        {"only a byte-order mark", kBom, {0, "the file is empty"}},
        {"only LF", "\n", {1, "expected \"bootloader=\", found an empty line"}},
        {"records only",
         kEndRecordLine + "\n",
         {1, "expected \"bootloader=\", found \":00000001FF\""}},
        // A second mark is text of the first line, which then no longer carries its key.
        {"two byte-order marks",
         kBom + kBom + GeneratedFirmware().Text(),
         {1, "expected \"bootloader=\", found \"\\xEF\\xBB\\xBFbootloader=3\""}},
        {"binary",
         std::string("\x00\x01\xFF", 3),
         {1, "expected \"bootloader=\", found \"\\x00\\x01\\xFF\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole problem is compared, line and message, not just a part of the message.
        EXPECT_EQ(CheckFirmwareText(c.text), std::optional<FirmwareFileProblem>(c.problem))
            << Describe(CheckFirmwareText(c.text));
    }
}

// A 5000-character first line must show up in the message as its first 40 characters followed by
// "...".
TEST(FirmwareCheck, LongTextIsCutInTheMessage) {
    GeneratedFirmware file;
    file.Line(1) = std::string(5000, 'x');
    const std::optional<FirmwareFileProblem> problem = CheckFirmwareText(file.Text());
    ASSERT_NE(problem, std::nullopt);
    EXPECT_EQ(problem->what, "expected \"bootloader=\", found \"" + std::string(40, 'x') + "...\"");
}

// Only one leading mark is removed; an incomplete mark, or a mark that is not at the very start,
// is left in place.
TEST(FirmwareCheck, ByteOrderMarkIsSkippedOnce) {
    const struct {
        std::string text;
        std::string rest;
    } cases[] = {
        {"", ""},
        {kBom, ""},
        {kBom + "bootloader=3", "bootloader=3"},
        {kBom + kBom, kBom},
        {"bootloader=3", "bootloader=3"},
        {"\xEF\xBB", "\xEF\xBB"},
        {"x" + kBom, "x" + kBom},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SkipByteOrderMark(c.text), c.rest);
}

TEST(FirmwareCheck, DescribeProblemPrefixesTheLine) {
    EXPECT_EQ(DescribeProblem({294, "checksum is 3E, the record says 3F"}),
              "line 294: checksum is 3E, the record says 3F");
    EXPECT_EQ(DescribeProblem({0, "the file has no data records"}), "the file has no data records");
}

// The checked-in files are what users get programmed; none may be refused.
TEST(FirmwareCheck, BuiltInImageFilesAreAccepted) {
    // Every .klx file in the image folder is checked, whatever its name; files with other
    // extensions there are ignored.
    std::vector<std::filesystem::path> images;
    for (const auto& entry : std::filesystem::directory_iterator(KLX_IMAGE_DIR))
        if (entry.path().extension() == ".klx")
            images.push_back(entry.path());
    // An empty folder would let the loop below pass without checking anything, so it fails here
    // instead.
    ASSERT_FALSE(images.empty()) << "no .klx files in " << KLX_IMAGE_DIR;
    for (const auto& path : images) {
        SCOPED_TRACE(path.filename().string());
        const std::string text = ReadWholeFile(path);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(CheckFirmwareText(text), std::nullopt) << Describe(CheckFirmwareText(text));
    }
}

// The firmware-file seeds of the fuzz corpus: the good ones pass, the damaged ones are refused
// where the damage is.
TEST(FirmwareCheck, FuzzSeedFilesAreJudgedAsIntended) {
    // Each seed file name in KLX_SEED_DIR with the result it must give: nullopt for accepted,
    // otherwise the exact line and message.
    const struct {
        const char* file;
        std::optional<FirmwareFileProblem> problem;
    } cases[] = {
        {"good", std::nullopt},
        {"crlf", std::nullopt},
        {"hex_values", std::nullopt},
        {"bad_class", FirmwareFileProblem{3, "class \"KLX\" is not an integer"}},
        {"blank_line", FirmwareFileProblem{9, "blank line among the records"}},
        {"header_only", FirmwareFileProblem{0, "the file has no data records"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Seeds have no extension; an empty read means the file is missing and stops this case
        // before the check.
        const std::string text = ReadWholeFile(std::filesystem::path(KLX_SEED_DIR) / c.file);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(CheckFirmwareText(text), c.problem) << Describe(CheckFirmwareText(text));
    }
}

} // namespace
} // namespace klx
