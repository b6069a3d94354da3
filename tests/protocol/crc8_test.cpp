/*
 * Pins Crc8 and its lookup table: the check value over the ASCII digits 1 to 9, the table's first
 * eight entries, the result for no bytes and for seven zero bytes, and the checksums of two
 * request frames.
 */
#include "protocol/Crc8.h"

#include <gtest/gtest.h>

namespace klx {
namespace {

TEST(Crc8, CheckValueAndTableStart) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc8(digits, 9), 0xA1);
    const uint8_t start[] = {0x00, 0x5E, 0xBC, 0xE2, 0x61, 0x3F, 0xDD, 0x83};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(kCrc8Table[i], start[i]) << i;
    const uint8_t zeros[7] = {};
    EXPECT_EQ(Crc8(zeros, 0), 0);
    EXPECT_EQ(Crc8(zeros, 7), 0);
}

TEST(Crc8, FramesOfTheProtocol) {
    const uint8_t identity[] = {0x81, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Crc8(identity, 7), 0xAA);
    const uint8_t formatStart[] = {0x8A, 0x01, 0, 0, 0, 0, 0};
    EXPECT_EQ(Crc8(formatStart, 7), 0x2B);
}

} // namespace
} // namespace klx
