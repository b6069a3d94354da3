/*
 * Tests HexCodec, which turns record fields into one text line (Encode) and reads a line back into
 * fields (Decode), along with its checksum and digit helpers. The record holds the count in
 * record[0], the address in [1] and [2], the type in [3], then the data and the checksum. Decode
 * must refuse any line that isn't exact upper-case text with a valid checksum.
 */
#include "protocol/HexRecord.h"

#include <gtest/gtest.h>

namespace klx {
namespace {

TEST(HexRecord, RoundTripsTheBootloaderRequests) {
    HexCodec codec;
    codec.SetRequest(0x0000, 5, 0x20);
    ASSERT_TRUE(codec.Encode());
    // Checksum worked through: 01 + 00 + 00 + 05 + 20 = 0x26, and 0x100 - 0x26 = 0xDA.
    EXPECT_EQ(codec.line, ":0100000520DA");
    codec.SetRequest(96, 5, 0x30);
    ASSERT_TRUE(codec.Encode());
    // Address 96 is 0x0060: 01 + 00 + 60 + 05 + 30 = 0x96, and 0x100 - 0x96 = 0x6A.
    EXPECT_EQ(codec.line, ":01006005306A");
    codec.SetRequest(0x1000, 5, 0x30);
    ASSERT_TRUE(codec.Encode());
    EXPECT_EQ(codec.line, ":0110000530BA");

    codec.line = ":0100000520DA";
    ASSERT_TRUE(codec.Decode());
    EXPECT_EQ(codec.record[0], 1);
    EXPECT_EQ(codec.record[1], 0);
    EXPECT_EQ(codec.record[2], 0);
    EXPECT_EQ(codec.record[3], 5);
    EXPECT_EQ(codec.record[4], 0x20);
    EXPECT_EQ(codec.record[5], 0xDA);

    codec.line = ":00000001FF";
    ASSERT_TRUE(codec.Decode());
    EXPECT_EQ(codec.record[0], 0);
    EXPECT_EQ(codec.record[3], 1);
    ASSERT_TRUE(codec.Encode());
    EXPECT_EQ(codec.line, ":00000001FF");
}

TEST(HexRecord, RejectsMalformedLines) {
    // Count 0x41 = 65 with 65 data bytes and a checksum, so the length fits and only the limit of
    // 64 can reject the line.
    const std::string countTooLarge = ":41000000" + std::string(2 * 0x41, '0') + "00";
    struct Case {
        const char* what;
        std::string line;
    } cases[] = {
        {"lower case", ":0100000520da"},      {"line terminator", ":0100000520DA\r\n"},
        {"trailing blank", ":0100000520DA "}, {"bad checksum", ":0100000520DB"},
        {"no colon", "00100000520DA"},        {"too short", ":00000001F"},
        {"count above 64", countTooLarge},    {"empty", ""},
    };
    for (const auto& c : cases) {
        HexCodec codec;
        codec.line = c.line;
        EXPECT_FALSE(codec.Decode()) << c.what;
    }
    HexCodec codec;
    codec.line = countTooLarge;
    codec.Decode();
    // A failed Decode may leave fields partly written; callers must not read the record after a
    // false return.
    EXPECT_EQ(codec.record[0], 0x41) << "count is stored before it is tested";
}

TEST(HexRecord, EncodeRefusesMoreThan64DataBytes) {
    HexCodec codec;
    codec.record[0] = 65;
    EXPECT_FALSE(codec.Encode());
    // A refused Encode leaves only the leading colon in line.
    EXPECT_EQ(codec.line, ":");
}

TEST(HexRecord, ChecksumOfTextAndHelpers) {
    // Sums the given number of byte pairs and negates; over all six pairs, checksum included, the
    // sum is 0.
    EXPECT_EQ(HexTextChecksum("0100000520DA", 6), 0);
    EXPECT_EQ(HexTextChecksum("0100000520", 5), 0xDA);
    EXPECT_EQ(HexTextChecksum("anything", 0), 0);
    EXPECT_EQ(HexTextChecksum("anything", -3), 0);
    // A non-digit takes the value of the last valid digit before it ('x' reads as 1).
    EXPECT_EQ(HexTextChecksum("1x", 1), static_cast<uint8_t>(0 - 0x11));
    // With no valid digit before it, 'x' reads as 0, so the pair is 0x01.
    EXPECT_EQ(HexTextChecksum("x1", 1), static_cast<uint8_t>(0 - 0x01));
    // High byte first: 0x66 * 256 + 0x06 = 26118.
    EXPECT_EQ(MakeWord(0x66, 0x06), 26118);
    // Only the low nibble counts: 0x1F gives 'F'.
    EXPECT_EQ(HexDigitChar(0x1F), 'F');
    uint8_t v = 7;
    // Lower case is refused, and the output is left as it was.
    EXPECT_FALSE(HexDigitValue('a', v));
    EXPECT_EQ(v, 7);
    EXPECT_TRUE(HexDigitValue('C', v));
    EXPECT_EQ(v, 12);
}

} // namespace
} // namespace klx
