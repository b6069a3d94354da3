/*
 * Reads text as UTF-8 one sequence at a time and uses that reading in three ways: to replace
 * broken sequences with U+FFFD, to escape control characters and broken bytes for a terminal, and
 * to count the columns a terminal gives the text. Utf8SequenceAt is the single validator: RuleOf
 * gives it each lead byte's length and second-byte range, and every other function decides on its
 * answer and on invalidLength. Column counts come from two small range tables, one of wide
 * characters and one of zero-width characters.
 */
#include "app/ShownText.h"

#include <array>
#include <cstdint>
#include <utility>

namespace klx {

namespace {

// U+FFFD in its UTF-8 form.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

uint8_t ByteAt(std::string_view text, size_t position) {
    return static_cast<uint8_t>(text[position]);
}

// Where the second byte of a sequence must lie: tighter than 80..BF after the leads whose
// sequences would otherwise be overlong (E0, F0), surrogates (ED) or beyond U+10FFFF (F4).
struct LeadRule {
    size_t length;
    uint8_t secondLow;
    uint8_t secondHigh;
};

// As an example, F4 90 80 80 would be U+110000, so F4 admits only 80..8F as its second byte.
// Likewise ED A0 80 would be the surrogate U+D800, so ED stops at 9F.
LeadRule RuleOf(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return {2, 0x80, 0xBF};
    if (lead == 0xE0)
        return {3, 0xA0, 0xBF};
    if (lead == 0xED)
        return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF)
        return {3, 0x80, 0xBF};
    if (lead == 0xF0)
        return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3)
        return {4, 0x80, 0xBF};
    if (lead == 0xF4)
        return {4, 0x80, 0x8F};
    // 80..BF (a continuation without its lead), C0, C1 (always overlong), F5..FF.
    return {0, 0, 0};
}

// The length must be the one Utf8SequenceAt found for this position. Any multi-byte character
// other than C2 80..C2 9F is never a control.
bool IsControl(std::string_view text, size_t position, size_t length) {
    const uint8_t first = ByteAt(text, position);
    if (length == 1)
        return first < 0x20 || first == 0x7F;
    // U+0080..U+009F, the C1 controls: C2 80..C2 9F.
    return length == 2 && first == 0xC2 && ByteAt(text, position + 1) < 0xA0;
}

// Each byte becomes four characters with upper-case hex digits: 0x1B gives \x1B.
void AppendEscaped(std::string& out, std::string_view bytes) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        out += "\\x";
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0x0F];
    }
}

struct Range {
    char32_t first;
    char32_t last;
};

// Two columns: East Asian wide and full-width characters, and the emoji blocks.
constexpr std::array<Range, 13> kWide = {{{0x1100, 0x115F},
                                          {0x231A, 0x231B},
                                          {0x2E80, 0x303E},
                                          {0x3041, 0x33FF},
                                          {0x3400, 0x4DBF},
                                          {0x4E00, 0x9FFF},
                                          {0xA000, 0xA4CF},
                                          {0xAC00, 0xD7A3},
                                          {0xF900, 0xFAFF},
                                          {0xFE30, 0xFE4F},
                                          {0xFF00, 0xFF60},
                                          {0xFFE0, 0xFFE6},
                                          {0x1F300, 0x1FAFF}}};

// No column of their own: combining marks and the zero-width characters.
constexpr std::array<Range, 6> kZero = {{{0x0300, 0x036F},
                                         {0x1AB0, 0x1AFF},
                                         {0x1DC0, 0x1DFF},
                                         {0x200B, 0x200F},
                                         {0x20D0, 0x20FF},
                                         {0xFE20, 0xFE2F}}};

// A linear scan; the order of the ranges in a table does not matter.
template <size_t N> bool In(const std::array<Range, N>& ranges, char32_t c) {
    for (const Range& r : ranges)
        if (c >= r.first && c <= r.last)
            return true;
    return false;
}

// The length of the UTF-8 sequence at text[at] and its character; length 1 and U+FFFD for each
// byte of a broken sequence, so that each such byte is given a column of its own.
std::pair<size_t, char32_t> NextCharacter(std::string_view text, size_t at) {
    size_t invalidLength = 0;
    const size_t length = Utf8SequenceAt(text, at, invalidLength);
    if (length == 0)
        return {1, 0xFFFD};
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    // The lead byte keeps 7, 5, 4 or 3 bits of the character, each following byte 6.
    constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    // Worked through for E4 B8 AD: 0x04, then (0x04 << 6) | 0x38 = 0x138, then (0x138 << 6) | 0x2D
    // = 0x4E2D, which kWide counts as two columns. Index 0 of kLeadBits is never used, because a
    // length of 0 returned above.
    char32_t c = byte(0) & kLeadBits[length];
    for (size_t i = 1; i < length; ++i)
        c = (c << 6) | (byte(i) & 0x3F);
    return {length, c};
}

// Zero-width ranges are checked first. Anything in neither table, U+FFFD included, takes one
// column.
size_t ColumnsOf(char32_t c) {
    if (In(kZero, c))
        return 0;
    return In(kWide, c) ? 2 : 1;
}

} // namespace

size_t ColumnsAt(std::string_view text, size_t position, size_t& length) {
    const auto [taken, c] = NextCharacter(text, position);
    length = taken;
    return ColumnsOf(c);
}

size_t DisplayWidth(std::string_view text) {
    size_t width = 0;
    // Each pass advances by at least one byte, since ColumnsAt never reports a length of 0, so the
    // loop ends.
    for (size_t at = 0; at < text.size();) {
        size_t length = 0;
        width += ColumnsAt(text, at, length);
        at += length;
    }
    return width;
}

// For U+00E9 the two-byte branch gives 0xC0 | 0x03 = C3, then 0x80 | 0x29 = A9.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The position must lie inside text, because ByteAt reads it unchecked. A sequence cut off by the
// end of text counts only the bytes that fit: E2 82 at the end gives 0 with invalidLength 2, and a
// lone C0 gives 0 with invalidLength 1.
size_t Utf8SequenceAt(std::string_view text, size_t position, size_t& invalidLength) {
    invalidLength = 0;
    const uint8_t lead = ByteAt(text, position);
    if (lead < 0x80)
        return 1;
    const LeadRule rule = RuleOf(lead);
    size_t length = 1;
    if (rule.length != 0) {
        for (; length < rule.length && position + length < text.size(); ++length) {
            const uint8_t next = ByteAt(text, position + length);
            // Only the second byte uses the lead's own range; the third and fourth bytes must lie
            // in 80..BF.
            const uint8_t low = length == 1 ? rule.secondLow : 0x80;
            const uint8_t high = length == 1 ? rule.secondHigh : 0xBF;
            if (next < low || next > high)
                break;
        }
        if (length == rule.length)
            return length;
    }
    invalidLength = length;
    return 0;
}

std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t position = 0;
    while (position < text.size()) {
        size_t invalid = 0;
        const size_t length = Utf8SequenceAt(text, position, invalid);
        if (length != 0) {
            out.append(text.substr(position, length));
            position += length;
        } else {
            out.append(kReplacementCharacter);
            // The whole broken sequence becomes a single U+FFFD: E2 82 41 becomes EF BF BD 41,
            // because the 41 ends the sequence and is kept.
            position += invalid;
        }
    }
    return out;
}

std::string TerminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t position = 0;
    while (position < text.size()) {
        size_t invalid = 0;
        const size_t length = Utf8SequenceAt(text, position, invalid);
        // A broken sequence is escaped whole and a control byte by byte. So ESC becomes \x1B, C2
        // 85 becomes \xC2\x85, and C3 A9 stays as it is.
        const size_t taken = length != 0 ? length : invalid;
        if (length == 0 || IsControl(text, position, length))
            AppendEscaped(out, text.substr(position, taken));
        else
            out.append(text.substr(position, taken));
        position += taken;
    }
    return out;
}

} // namespace klx
