/*
 * Computes the pixel layout of a message dialog from the text size the caller measured. The icon,
 * text and button sizes are design values scaled by From96 for the dpi.
 */
#include "ui/win32/MessageLayout.h"

#include <algorithm>

namespace klx::win32 {

MessageDialogLayout LayOutMessageDialog(const MessageMeasures& m) {
    const int margin = From96(11, m.dpi);
    const int gap = From96(7, m.dpi);
    const int buttonWidth = From96(75, m.dpi);
    const int buttonHeight = From96(23, m.dpi);
    const int count = std::clamp(m.buttonCount, 1, 2);

    MessageDialogLayout layout;
    int textLeft = margin;
    if (m.iconSize > 0) {
        layout.icon = {margin, margin, m.iconSize, m.iconSize};
        textLeft = layout.icon.Right() + margin;
    }
    // A short text stands beside the middle of the icon.
    const int textTop =
        m.textHeight < m.iconSize ? margin + (m.iconSize - m.textHeight) / 2 : margin;
    layout.text = {textLeft, textTop, m.textWidth, m.textHeight};

    const int rowWidth = count * buttonWidth + (count - 1) * gap;
    const int contentBottom = std::max(layout.text.Bottom(), layout.icon.Bottom());
    layout.clientWidth = std::max(layout.text.Right(), margin + rowWidth) + margin;
    const int buttonTop = contentBottom + margin + gap;
    // Right-aligns the button row inside the client area.
    int left = layout.clientWidth - margin - rowWidth;
    for (int i = 0; i < count; ++i) {
        layout.buttons[i] = {left, buttonTop, buttonWidth, buttonHeight};
        left += buttonWidth + gap;
    }
    layout.clientHeight = buttonTop + buttonHeight + margin;
    return layout;
}

} // namespace klx::win32
