// Text from outside on its way to a strict JSON reader (UTF-8 only) and to a terminal (no control
// characters).

#include "app/JsonLines.h"
#include "app/ShownText.h"

#include <gtest/gtest.h>

#include <string>

namespace klx {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

struct TextCase {
    const char* what;
    std::string text;
    std::string valid;    // ValidUtf8
    std::string terminal; // TerminalText
};

const std::string R = kReplacement;

const TextCase kCases[] = {
    // Well-formed text passes whole, at the edges of each sequence length.
    {"ASCII", "29.10.2014 07:46:48", "29.10.2014 07:46:48", "29.10.2014 07:46:48"},
    {"two bytes", "M\xC3\xA4rz", "M\xC3\xA4rz", "M\xC3\xA4rz"},
    {"three bytes", "\xE2\x82\xAC 5", "\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
    {"four bytes", "\xF0\x9F\x94\x8C", "\xF0\x9F\x94\x8C", "\xF0\x9F\x94\x8C"},
    {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"U+00A0, the first after the C1 range", "\xC2\xA0", "\xC2\xA0", "\xC2\xA0"},
    // Bytes that start nothing.
    {"Latin-1 date", "M\xE4rz", "M" + R + "rz", "M\\xE4rz"},
    {"lone continuation", "a\x80z", "a" + R + "z", "a\\x80z"},
    {"FF", "\xFF", R, "\\xFF"},
    // Sequences cut short: one replacement for the part that fitted.
    {"three bytes cut after two", "\xE2\x82z", R + "z", "\\xE2\\x82z"},
    {"four bytes cut at the end", "x\xF0\x9F\x94", "x" + R, "x\\xF0\\x9F\\x94"},
    {"two leads in a row", "\xC3\xC3\xA4", R + "\xC3\xA4", "\\xC3\xC3\xA4"},
    // Forms UTF-8 forbids.
    {"overlong slash (C0 AF)", "\xC0\xAF", R + R, "\\xC0\\xAF"},
    {"overlong three bytes (E0 80 AF)", "\xE0\x80\xAF", R + R + R, "\\xE0\\x80\\xAF"},
    {"overlong four bytes (F0 80 80 AF)", "\xF0\x80\x80\xAF", R + R + R + R,
     "\\xF0\\x80\\x80\\xAF"},
    {"surrogate (ED A0 80)", "\xED\xA0\x80", R + R + R, "\\xED\\xA0\\x80"},
    {"beyond U+10FFFF (F4 90 80 80)", "\xF4\x90\x80\x80", R + R + R + R, "\\xF4\\x90\\x80\\x80"},
    // Control characters are valid UTF-8; only the terminal must not get them.
    {"escape sequence and bell", "\x1B[31mred\a", "\x1B[31mred\a", "\\x1B[31mred\\x07"},
    {"NUL", std::string("a\0b", 3), std::string("a\0b", 3), "a\\x00b"},
    {"DEL", "a\x7F", "a\x7F", "a\\x7F"},
    {"C1 control (CSI, C2 9B)",
     "\xC2\x9B"
     "31m",
     "\xC2\x9B"
     "31m",
     "\\xC2\\x9B31m"},
    {"line ends", "a\r\nb", "a\r\nb", "a\\x0D\\x0Ab"},
    // A Windows port name keeps its backslashes.
    {"backslashes", "\\\\.\\COM12", "\\\\.\\COM12", "\\\\.\\COM12"},
};

TEST(ShownText, ValidUtf8ReplacesEachBrokenSequence) {
    for (const TextCase& c : kCases)
        EXPECT_EQ(ValidUtf8(c.text), c.valid) << c.what;
}

TEST(ShownText, TerminalTextEscapesControlsAndBrokenBytes) {
    for (const TextCase& c : kCases)
        EXPECT_EQ(TerminalText(c.text), c.terminal) << c.what;
}

// What a strict reader gets: UTF-8 with the controls escaped the JSON way.
TEST(ShownText, JsonStringIsAlwaysUtf8) {
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"29.10.2014", "\"29.10.2014\""},
        {"M\xC3\xA4rz", "\"M\xC3\xA4rz\""},
        {"M\xE4rz \"x\"\\", "\"M" + R + "rz \\\"x\\\"\\\\\""},
        {"\xE2\x82", "\"" + R + "\""},
        {std::string("\x1B\0\n", 3), "\"\\u001b\\u0000\\n\""},
        // DEL and the C1 controls, which a terminal may obey, are escaped too.
        {"a\x7F\xC2\x9B"
         "31m\xC2\x80\xC2\xA0",
         "\"a\\u007f\\u009b31m\\u0080\xC2\xA0\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}

} // namespace
} // namespace klx
