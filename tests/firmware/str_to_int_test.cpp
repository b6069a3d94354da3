/*
 * Pins down the texts StrToInt accepts: leading spaces, at most one sign directly before the
 * digits, and decimal digits or hexadecimal after a $, 0x or 0X prefix. Decimal must fit the
 * signed 32-bit range, while hexadecimal may fill all 32 bits. Every rejected text must throw
 * ConvertError, and its message must quote the text exactly.
 */
#include "firmware/FirmwareFile.h"

#include <gtest/gtest.h>

#include <string>

namespace klx {
namespace {

// Because hex is read as a 32-bit pattern, $FFFFFFFF gives -1, whereas the decimal 2147483648 is
// refused.
TEST(StrToInt, AcceptedForms) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"0", 0},
        {"26118", 26118},
        {"   26118", 26118},
        {"+5", 5},
        {"-2", -2},
        {" -2", -2},
        {"007", 7},
        {"$6606", 26118},
        {"0x6606", 26118},
        {"0X6606", 26118},
        {"$ffff", 65535},
        {"0xAbC", 0xABC},
        {"-$10", -16},
        {"-0x10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"$7FFFFFFF", 2147483647},
        {"$FFFFFFFF", -1},  // hexadecimal may fill all 32 bits
        {"$000000010", 16}, // leading zeros do not count toward the limit
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(StrToInt, RejectedFormsNameTheText) {
    // Any trailing character, even a space or a CR, is refused, as is a space after the sign,
    // while leading spaces are accepted.
    const char* cases[] = {
        "",
        " ",
        "abc",
        "26118 ",
        "26 118",
        "1a",
        "$",
        "0x",
        "-",
        "+",
        "--5",
        "+-5",
        "- 5",
        "0x-5",
        "$G",
        "x10",
        "5.0",
        "2147483648",
        "-2147483649",
        "$100000000",
        "99999999999999999999999999",
        "5\r",
        "6606h",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(testing::Message() << '"' << text << '"');
        try {
            // The value is discarded; only whether the call throws matters.
            StrToInt(text);
            ADD_FAILURE() << "no error";
        } catch (const ConvertError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

} // namespace
} // namespace klx
