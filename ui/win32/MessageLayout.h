#pragma once
// The layout of the program's own message and question dialogs. Their text is wrapped, never
// cut: a line is at most 60 % of the monitor's work area wide (a long file name is broken inside
// the word), and the dialog grows downwards instead.

#include "ui/win32/DesignLayout.h"

namespace klx::win32 {

// The widest a message's text may be on a work area this wide.
constexpr int MessageWrapWidth(int workAreaWidth) {
    return workAreaWidth * 3 / 5;
}

// The width the text is laid out in: its own width when it fits, else the wrap width.
constexpr int MessageTextWidth(int naturalWidth, int workAreaWidth) {
    return naturalWidth < MessageWrapWidth(workAreaWidth) ? naturalWidth
                                                          : MessageWrapWidth(workAreaWidth);
}

struct MessageMeasures {
    int dpi = 96;
    // The text as laid out in MessageTextWidth (DrawTextW with DT_CALCRECT).
    int textWidth = 0;
    int textHeight = 0;
    // 0 without an icon.
    int iconSize = 0;
    int buttonCount = 1;
};

struct MessageDialogLayout {
    int clientWidth = 0;
    int clientHeight = 0;
    PixelRect icon;
    PixelRect text;
    // Left to right; only buttonCount of them are used.
    PixelRect buttons[2];
};

// The icon left of the text, the buttons in a row under both, to the right, as the system's own
// message boxes place them.
MessageDialogLayout LayOutMessageDialog(const MessageMeasures& measures);

} // namespace klx::win32
