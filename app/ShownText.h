#pragma once
// Text that came from outside (a firmware file's header, a port name) on its way to a reader
// that cannot take every byte: a strict JSON reader takes UTF-8 only, and a terminal obeys the
// control characters it is given (colours, the bell, a NUL that ends the line early).

#include <cstddef>
#include <string>
#include <string_view>

namespace klx {

// The length of the well-formed UTF-8 sequence that starts at text[position] (1 to 4), or 0
// when none starts there; then invalidLength is the number of bytes that belong to the broken
// sequence (at least 1: a lead byte and the continuation bytes that fitted it, so that each
// broken sequence is one unit, as Unicode recommends).
size_t Utf8SequenceAt(std::string_view text, size_t position, size_t& invalidLength);

// The text with each broken UTF-8 sequence replaced by U+FFFD; valid text is unchanged.
std::string ValidUtf8(std::string_view text);

// Appends the UTF-8 form of a code point (at most U+10FFFF; the caller has ruled out lone
// surrogates where they matter).
void AppendUtf8(std::string& out, char32_t code);

// The text as a terminal may show it: every byte of a control character (C0, DEL and the C1
// range U+0080 to U+009F) and of a broken UTF-8 sequence becomes "\xNN"; everything else,
// letters beyond ASCII included, stays.
std::string TerminalText(std::string_view text);

// Columns a text takes on a terminal: UTF-8 characters count one column, East Asian wide ones
// and emoji two, combining marks none; a byte that starts no valid sequence counts one. A small
// table, enough to line up columns of names and versions.
size_t DisplayWidth(std::string_view text);

// The columns of the character at text[position] and its length in bytes (1 for each byte of a
// broken sequence).
size_t ColumnsAt(std::string_view text, size_t position, size_t& length);

} // namespace klx
