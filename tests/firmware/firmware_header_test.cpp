/*
 * Tests for reading the eight-line firmware header from a stream: ParseKeyValue's key matching,
 * ReadFirmwareHeader's conversion of each line into a field, and the errors it raises. Every read
 * starts from Previous(), so comparing the whole header shows which fields were written before the
 * reader stopped or threw. kGoodLines is the text whose parsed form is GOOD_HEADER, and With and
 * Join build variants by replacing one row and joining with a chosen line end. Bad values must
 * raise ConvertError and stream failures FileReadError, with the fields of the earlier lines
 * already stored.
 */
#include "HeaderPrint.h"

#include "firmware/FirmwareFile.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace klx {
namespace {

// What a header held before it was read, so that partly written headers show.
FirmwareHeader Previous() {
    // Every field differs from GOOD_HEADER and from 0xFFFF, so any field the reader writes shows
    // up in the comparison.
    return FirmwareHeader{7, 7, 7, 7, 7, "previous", 7, 7};
}

const std::vector<std::string> kGoodLines = {
    "bootloader=3", "bootloader version=0", "class=26118", "versionH=2",
    "versionL=0",   "platform=12",          "print=18",    "date=05.07.2017 09:23:56",
};

// The initializer follows the struct's field order, not the file's line order: class, versionH,
// versionL, platform, print, date, then bootloader 3 and bootloader version 0, which come first in
// the file.
const FirmwareHeader GOOD_HEADER{26118, 2, 0, 12, 18, "05.07.2017 09:23:56", 3, 0};

// The line end is appended after every line, including the last, so the text always ends with it;
// an empty vector gives an empty string.
std::string Join(const std::vector<std::string>& lines, const std::string& end = "\n") {
    std::string text;
    for (const std::string& line : lines)
        text += line + end;
    return text;
}

// row is zero-based and indexes with operator[], so it must be below the eight rows of kGoodLines.
std::vector<std::string> With(size_t row, const std::string& line) {
    std::vector<std::string> lines = kGoodLines;
    lines[row] = line;
    return lines;
}

// The value is what follows the first '=' only when the text before it equals the key exactly,
// with case and blanks counted. Otherwise the value is empty, as in "class =26118", "classes=1"
// and a line with no '='.
TEST(ParseKeyValue, KeyMustMatchExactlyUpToTheFirstEquals) {
    const struct {
        const char* line;
        const char* key;
        const char* value;
    } cases[] = {
        {"class=26118", "class", "26118"},
        {"class= 26118", "class", " 26118"},
        {"class =26118", "class", ""},
        {"Class=26118", "class", ""},
        {"classes=1", "class", ""},
        {"clas=1", "class", ""},
        {"date=a=b", "date", "a=b"},
        {"date=", "date", ""},
        {"date", "date", ""},
        {"", "date", ""},
        {"=x", "", "x"},
        {"bootloader version=1", "bootloader version", "1"},
    };
    for (const auto& c : cases) {
        // Starting from "stale" shows that ParseKeyValue also overwrites the value when the key
        // does not match.
        std::string value = "stale";
        ParseKeyValue(c.line, c.key, value);
        EXPECT_EQ(value, c.value) << '"' << c.line << "\" key \"" << c.key << '"';
    }
}

// For both LF and CR LF, the next getline must return the first record, so the reader consumes
// exactly eight lines.
TEST(ReadFirmwareHeader, ReadsEightLinesAndStopsBehindThem) {
    for (const char* end : {"\n", "\r\n"}) {
        SCOPED_TRACE(testing::Message() << "line end length " << std::string(end).size());
        std::istringstream file(Join(kGoodLines, end) + ":00000001FF" + end);
        FirmwareHeader header = Previous();
        ReadFirmwareHeader(file, header);
        EXPECT_EQ(header, GOOD_HEADER);
        std::string next;
        std::getline(file, next);
        // With CR LF, getline keeps the '\r', so only the first 11 characters are compared.
        EXPECT_EQ(next.substr(0, 11), ":00000001FF");
    }
}

// One header file per row: the expected header, or the conversion error with the fields of the
// lines before the failing one stored and the others as before.
struct HeaderCase {
    const char* what;
    std::string text;
    FirmwareHeader expected;
    bool convertError;
};

TEST(ReadFirmwareHeader, Cases) {
    auto good = [](auto change) {
        FirmwareHeader h = GOOD_HEADER;
        change(h);
        return h;
    };
    // Fields up to and including row n-1 from GOOD_HEADER, the rest from Previous().
    auto storedBefore = [](int failingRow) {
        FirmwareHeader h = Previous();
        const FirmwareHeader g = GOOD_HEADER;
        if (failingRow > 0)
            h.bootloader = g.bootloader;
        if (failingRow > 1)
            h.bootloaderVersion = g.bootloaderVersion;
        if (failingRow > 2)
            h.loggerClass = g.loggerClass;
        if (failingRow > 3)
            h.versionHigh = g.versionHigh;
        if (failingRow > 4)
            h.versionLow = g.versionLow;
        if (failingRow > 5)
            h.platform = g.platform;
        return h;
    };
    // Swapping rows 0 and 7 puts the date line first and the bootloader line last.
    std::vector<std::string> swapped18 = kGoodLines;
    std::swap(swapped18[0], swapped18[7]);
    std::vector<std::string> swapped34 = kGoodLines;
    std::swap(swapped34[2], swapped34[3]);
    const std::vector<std::string> seven(kGoodLines.begin(), kGoodLines.begin() + 7);
    const std::vector<std::string> three(kGoodLines.begin(), kGoodLines.begin() + 3);

    // The table pins the reader's rules. Class also takes hex with $ or 0x. Numbers wrap to 16
    // bits, so -2 gives 0xFFFE and 65537 gives 1. Bootloader takes only "2" or "3" and otherwise
    // becomes 0xFFFF without an error. A missing date becomes empty, but a missing numeric line
    // throws.
    const HeaderCase cases[] = {
        {"blank behind =", Join(With(2, "class= 26118")), GOOD_HEADER, false},
        {"hex with $", Join(With(2, "class=$6606")), GOOD_HEADER, false},
        {"hex with 0x", Join(With(2, "class=0x6606")), GOOD_HEADER, false},
        {"blank before =", Join(With(2, "class =26118")), storedBefore(2), true},
        {"capital key", Join(With(2, "Class=26118")), storedBefore(2), true},
        {"blank behind digits", Join(With(2, "class=26118 ")), storedBefore(2), true},
        {"empty value", Join(With(4, "versionL=")), storedBefore(4), true},
        {"no key", Join(With(5, "12")), storedBefore(5), true},
        {"print -2", Join(With(6, "print=-2")), good([](auto& h) { h.print = 0xFFFE; }), false},
        {"value -1", Join(With(1, "bootloader version=-1")),
         good([](auto& h) { h.bootloaderVersion = 0xFFFF; }), false},
        {"value 65537", Join(With(2, "class=65537")), good([](auto& h) { h.loggerClass = 1; }),
         false},
        {"bootloader 2", Join(With(0, "bootloader=2")), good([](auto& h) { h.bootloader = 2; }),
         false},
        {"bootloader blank 3", Join(With(0, "bootloader= 3")),
         good([](auto& h) { h.bootloader = 0xFFFF; }), false},
        {"bootloader 03", Join(With(0, "bootloader=03")),
         good([](auto& h) { h.bootloader = 0xFFFF; }), false},
        {"bootloader 4", Join(With(0, "bootloader=4")),
         good([](auto& h) { h.bootloader = 0xFFFF; }), false},
        {"bootloader without =", Join(With(0, "bootloader")),
         good([](auto& h) { h.bootloader = 0xFFFF; }), false},
        {"date with =", Join(With(7, "date=a=b")), good([](auto& h) { h.date = "a=b"; }), false},
        {"empty date", Join(With(7, "date=")), good([](auto& h) { h.date = ""; }), false},
        {"date without =", Join(With(7, "date")), good([](auto& h) { h.date = ""; }), false},
        {"non-ASCII date", Join(With(7, "date=\xE4\xF6\xFC\x80\xFF")),
         good([](auto& h) { h.date = "\xE4\xF6\xFC\x80\xFF"; }), false},
        {"lines 1 and 8 swapped", Join(swapped18), good([](auto& h) {
             // Neither swapped line matches its expected key, but neither raises an error:
             // bootloader falls to 0xFFFF and date to empty, while rows 1 to 6 still parse.
             h.bootloader = 0xFFFF;
             h.date = "";
         }),
         false},
        {"lines 3 and 4 swapped", Join(swapped34), storedBefore(2), true},
        {"seven lines", Join(seven), good([](auto& h) { h.date = ""; }), false},
        {"three lines", Join(three), storedBefore(3), true},
        {"last line without LF", Join(kGoodLines).substr(0, Join(kGoodLines).size() - 1),
         GOOD_HEADER, false},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream file(c.text);
        FirmwareHeader header = Previous();
        // Each case starts from Previous(), so fields stored before a throw are checked as well.
        if (c.convertError)
            EXPECT_THROW(ReadFirmwareHeader(file, header), ConvertError);
        else
            EXPECT_NO_THROW(ReadFirmwareHeader(file, header));
        EXPECT_EQ(header, c.expected);
    }
}

// The empty bootloader line already sets 0xFFFF before the empty bootloader version line fails to
// convert.
TEST(ReadFirmwareHeader, EmptyFileKeepsTheBootloaderMark) {
    std::istringstream file("");
    FirmwareHeader header = Previous();
    EXPECT_THROW(ReadFirmwareHeader(file, header), ConvertError);
    EXPECT_EQ(header.bootloader, 0xFFFF);
}

TEST(ReadFirmwareHeader, ConversionErrorNamesTheValue) {
    std::istringstream file(Join(With(2, "class=KLX56")));
    FirmwareHeader header;
    try {
        ReadFirmwareHeader(file, header);
        FAIL() << "no error";
    } catch (const ConvertError& e) {
        // The message quotes the raw value as it stood in the file.
        EXPECT_STREQ(e.what(), "'KLX56' is not a valid integer value");
    }
}

// A very long line is cut, not held whole, and the next line is still found behind it.
TEST(ReadFirmwareHeader, VeryLongLinesAreSkippedSafely) {
    const std::string huge(100000, '7');
    {
        // An over-long bootloader line gives 0xFFFF, and the seven lines after it still parse, so
        // the reader resynchronises on the next line end.
        std::istringstream file(Join(With(0, "bootloader=" + huge)));
        FirmwareHeader header = Previous();
        ReadFirmwareHeader(file, header);
        FirmwareHeader expected = GOOD_HEADER;
        expected.bootloader = 0xFFFF;
        EXPECT_EQ(header, expected);
    }
    {
        // The date keeps a prefix of the long value, shorter than the whole.
        std::istringstream file(Join(With(7, "date=" + huge)));
        FirmwareHeader header = Previous();
        ReadFirmwareHeader(file, header);
        EXPECT_FALSE(header.date.empty());
        EXPECT_LT(header.date.size(), huge.size());
        EXPECT_EQ(header.date, huge.substr(0, header.date.size()));
    }
    {
        // An over-long class value is refused rather than wrapped.
        std::istringstream file(Join(With(2, "class=" + huge)));
        FirmwareHeader header = Previous();
        EXPECT_THROW(ReadFirmwareHeader(file, header), ConvertError);
    }
}

TEST(ReadFirmwareHeader, BinaryGarbageIsAConversionError) {
    std::string garbage;
    // The byte pattern is fixed, so any failure repeats from run to run.
    for (int i = 0; i < 5000; ++i)
        garbage.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
    std::istringstream file(garbage);
    FirmwareHeader header = Previous();
    EXPECT_THROW(ReadFirmwareHeader(file, header), ConvertError);
}

// Delivers some bytes, then fails like a disk that stops answering.
class FailingBuffer : public std::streambuf {
public:
    explicit FailingBuffer(std::string text) : text_(std::move(text)) {
        // The whole text is the get area. Once it is consumed, the next read calls underflow,
        // which throws.
        setg(text_.data(), text_.data(), text_.data() + text_.size());
    }

protected:
    // std::istream catches this exception and sets badbit, which the reader must turn into
    // FileReadError.
    int_type underflow() override { throw std::ios_base::failure("device gone"); }

private:
    std::string text_;
};

TEST(ReadFirmwareHeader, ReadFailureIsAnInOutErrorAfterTheFieldsRead) {
    // Two whole lines, then a partial third, so the failure comes while the class line is read.
    FailingBuffer buffer(kGoodLines[0] + "\n" + kGoodLines[1] + "\n" + "cla");
    std::istream file(&buffer);
    FirmwareHeader header = Previous();
    EXPECT_THROW(ReadFirmwareHeader(file, header), FileReadError);
    FirmwareHeader expected = Previous();
    expected.bootloader = 3;
    expected.bootloaderVersion = 0;
    EXPECT_EQ(header, expected);
}

TEST(ReadFirmwareHeader, StreamAlreadyBrokenIsAnInOutError) {
    std::istringstream file(Join(kGoodLines));
    // With badbit already set, no field may be written.
    file.setstate(std::ios::badbit);
    FirmwareHeader header = Previous();
    EXPECT_THROW(ReadFirmwareHeader(file, header), FileReadError);
    EXPECT_EQ(header, Previous());
}

} // namespace
} // namespace klx
