#pragma once
// The shape of the terminal the tool draws on (standard error): how many columns it has now and
// whether it can move the cursor. The live board and the progress bar redraw in place only when
// their lines fit on one terminal row each, since the cursor-up redraw counts rows; otherwise
// they write plain lines. Texts are cut by their width on the screen, never inside a UTF-8
// sequence.

#include "app/ShownText.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace klx::cli {

// Fewer columns than this and the board and the bar give way to plain lines.
inline constexpr int32_t kNarrowestInPlaceColumns = 40;
// The width taken when the terminal does not tell its own.
inline constexpr int32_t kAssumedColumns = 80;

struct TerminalShape {
    // The terminal's columns now, asked again at every redraw; 0 or empty: not known.
    std::function<int32_t()> columns;
    // TERM=dumb: the cursor cannot be moved nor a line erased.
    bool dumb = false;

    // The columns to lay out for now (kAssumedColumns when not known).
    int32_t Width() const;
    // Whether lines of width columns can be redrawn in place.
    bool InPlace(int32_t width) const { return !dumb && width >= kNarrowestInPlaceColumns; }
};

// The terminal on stream as the system tells it: its width (followed across resizes of the
// window) and TERM.
TerminalShape SystemTerminalShape(std::FILE* stream);

// The longest start of text that takes at most columns on the screen, ending between characters.
std::string CutToWidth(const std::string& text, size_t columns);

// text when it fits in columns, else its start with "..." so that the whole takes columns.
std::string FitToWidth(const std::string& text, size_t columns);

// Text padded with spaces to columns on the screen (not cut when wider).
std::string PadToWidth(const std::string& text, size_t columns);

} // namespace klx::cli
