/*
 * Tests THexCodec in both directions on one object: SetRequest fills HexRecord, EncodeHexRecord
 * writes HexLine from it, and DecodeHexLine parses HexLine back into HexRecord, so those two
 * fields are the state each step leaves for the next. Malformed lines, counts above 64 and the
 * free checksum and digit helpers are checked separately.
 */
#include "bootloader/HexRecord.h"

#include <gtest/gtest.h>

namespace klx {
namespace {

TEST(HexRecord, RoundTripsTheBootloaderRequests) {
    THexCodec codec;
    codec.SetRequest(0x0000, 5, 0x20);
    ASSERT_TRUE(codec.EncodeHexRecord());
    // Count 01, address 0000, type 05, data 20; these bytes sum to 0x26, so the checksum is 0x100
    // - 0x26 = 0xDA.
    EXPECT_EQ(codec.HexLine, ":0100000520DA");
    codec.SetRequest(96, 5, 0x30);
    ASSERT_TRUE(codec.EncodeHexRecord());
    // 96 is 0x60 and goes out as address 0060; 01+00+60+05+30 = 0x96, so the checksum is 0x6A.
    EXPECT_EQ(codec.HexLine, ":01006005306A");
    codec.SetRequest(0x1000, 5, 0x30);
    ASSERT_TRUE(codec.EncodeHexRecord());
    EXPECT_EQ(codec.HexLine, ":0110000530BA");

    codec.HexLine = ":0100000520DA";
    ASSERT_TRUE(codec.DecodeHexLine());
    // HexRecord holds the decoded bytes in line order: the count, two address bytes, the type, the
    // data, then the checksum.
    EXPECT_EQ(codec.HexRecord[0], 1);
    EXPECT_EQ(codec.HexRecord[1], 0);
    EXPECT_EQ(codec.HexRecord[2], 0);
    EXPECT_EQ(codec.HexRecord[3], 5);
    EXPECT_EQ(codec.HexRecord[4], 0x20);
    EXPECT_EQ(codec.HexRecord[5], 0xDA);

    codec.HexLine = ":00000001FF";
    ASSERT_TRUE(codec.DecodeHexLine());
    EXPECT_EQ(codec.HexRecord[0], 0);
    EXPECT_EQ(codec.HexRecord[3], 1);
    ASSERT_TRUE(codec.EncodeHexRecord());
    EXPECT_EQ(codec.HexLine, ":00000001FF");
}

TEST(HexRecord, RejectsMalformedLines) {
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
        THexCodec codec;
        codec.HexLine = c.line;
        EXPECT_FALSE(codec.DecodeHexLine()) << c.what;
    }
    THexCodec codec;
    codec.HexLine = countTooLarge;
    codec.DecodeHexLine();
    EXPECT_EQ(codec.HexRecord[0], 0x41) << "count is stored before it is tested";
}

TEST(HexRecord, EncodeRefusesMoreThan64DataBytes) {
    THexCodec codec;
    codec.HexRecord[0] = 65;
    // The colon is written before the count is refused, so a failed encode leaves only ':' in
    // HexLine.
    EXPECT_FALSE(codec.EncodeHexRecord());
    EXPECT_EQ(codec.HexLine, ":");
}

TEST(HexRecord, ChecksumOfTextAndHelpers) {
    // With the checksum byte included, the six bytes sum to zero modulo 256. Without it, the
    // result is the byte that would make the sum zero.
    EXPECT_EQ(HexTextChecksum("0100000520DA", 6), 0);
    EXPECT_EQ(HexTextChecksum("0100000520", 5), 0xDA);
    EXPECT_EQ(HexTextChecksum("anything", 0), 0);
    EXPECT_EQ(HexTextChecksum("anything", -3), 0);
    // A non-digit takes the value of the last valid digit before it ('x' reads as 1).
    EXPECT_EQ(HexTextChecksum("1x", 1), static_cast<uint8_t>(0 - 0x11));
    EXPECT_EQ(HexTextChecksum("x1", 1), static_cast<uint8_t>(0 - 0x01));
    // The first argument becomes the high byte: 0x6606 is 26118.
    EXPECT_EQ(MakeWord(0x66, 0x06), 26118);
    // Only the low four bits of the value are used.
    EXPECT_EQ(HexDigitChar(0x1F), 'F');
    uint8_t v = 7;
    // Lower-case digits are refused and leave the output untouched. An upper-case digit writes its
    // value.
    EXPECT_FALSE(HexDigitValue('a', v));
    EXPECT_EQ(v, 7);
    EXPECT_TRUE(HexDigitValue('C', v));
    EXPECT_EQ(v, 12);
}

} // namespace
} // namespace klx
