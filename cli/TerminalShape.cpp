/*
 * Measures the terminal's width and cuts text by screen columns. Width falls back to
 * kAssumedColumns when the columns callback is empty or reports 0 or less. CutToWidth steps
 * through whole characters, so a cut made by FitToWidth never splits one.
 */
#include "cli/TerminalShape.h"

#include "app/ShownText.h"

namespace klx::cli {

int32_t TerminalShape::Width() const {
    const int32_t now = columns ? columns() : 0;
    return now > 0 ? now : kAssumedColumns;
}

std::string CutToWidth(const std::string& text, size_t columns) {
    size_t width = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t length = 0;
        const size_t w = ColumnsAt(text, at, length);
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
    // For example, a text 10 columns wide fitted into 8 keeps its first 5 columns and adds "...",
    // 8 in all.
    return CutToWidth(text, columns - 3) + "...";
}

std::string PadToWidth(const std::string& text, size_t columns) {
    const size_t width = DisplayWidth(text);
    return width >= columns ? text : text + std::string(columns - width, ' ');
}

} // namespace klx::cli
