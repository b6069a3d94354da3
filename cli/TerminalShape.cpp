#include "cli/TerminalShape.h"

#include "app/ShownText.h"

#include <array>
#include <utility>

namespace klx::cli {

namespace {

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

template <size_t N> bool In(const std::array<Range, N>& ranges, char32_t c) {
    for (const Range& r : ranges)
        if (c >= r.first && c <= r.last)
            return true;
    return false;
}

// The length of the UTF-8 sequence at text[at] and its character; length 1 and U+FFFD for each
// byte of a broken sequence, so that each such byte is given a column of its own.
std::pair<size_t, char32_t> NextCharacter(const std::string& text, size_t at) {
    size_t invalidLength = 0;
    const size_t length = Utf8SequenceAt(text, at, invalidLength);
    if (length == 0)
        return {1, 0xFFFD};
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    // The lead byte keeps 7, 5, 4 or 3 bits of the character, each following byte 6.
    constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = byte(0) & kLeadBits[length];
    for (size_t i = 1; i < length; ++i)
        c = (c << 6) | (byte(i) & 0x3F);
    return {length, c};
}

size_t ColumnsOf(char32_t c) {
    if (In(kZero, c))
        return 0;
    return In(kWide, c) ? 2 : 1;
}

} // namespace

int32_t TerminalShape::Width() const {
    const int32_t now = columns ? columns() : 0;
    return now > 0 ? now : kAssumedColumns;
}

size_t DisplayWidth(const std::string& text) {
    size_t width = 0;
    for (size_t at = 0; at < text.size();) {
        const auto [length, c] = NextCharacter(text, at);
        width += ColumnsOf(c);
        at += length;
    }
    return width;
}

std::string CutToWidth(const std::string& text, size_t columns) {
    size_t width = 0;
    size_t at = 0;
    while (at < text.size()) {
        const auto [length, c] = NextCharacter(text, at);
        const size_t w = ColumnsOf(c);
        if (width + w > columns)
            break;
        width += w;
        at += length;
    }
    return text.substr(0, at);
}

std::string FitToWidth(const std::string& text, size_t columns) {
    if (DisplayWidth(text) <= columns)
        return text;
    if (columns < 3)
        return CutToWidth(text, columns);
    return CutToWidth(text, columns - 3) + "...";
}

std::string PadToWidth(const std::string& text, size_t columns) {
    const size_t width = DisplayWidth(text);
    return width >= columns ? text : text + std::string(columns - width, ' ');
}

} // namespace klx::cli
