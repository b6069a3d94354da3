/*
 * Turns a fixed design at 120 pixels per inch into device rectangles for the main panel. Most
 * controls are plain scaled rectangles; the port label and the File button are placed from other
 * controls, and the port box and the check box grow to what ControlNeeds says the font requires.
 */
#include "ui/win32/DesignLayout.h"

#include <algorithm>

namespace klx::win32 {

namespace {

// Each value is scaled on its own: at dpi 96 the width 444 becomes (444 × 96 + 60) / 120 = 355.
PixelRect Design(int left, int top, int width, int height, int dpi) {
    return {FromDesign120(left, dpi), FromDesign120(top, dpi), FromDesign120(width, dpi),
            FromDesign120(height, dpi)};
}

} // namespace

MainPanelLayout LayOutMainPanel(int dpi, bool fileFunctions, const ControlNeeds& needs) {
    MainPanelLayout layout;
    layout.panel = Design(0, 0, 444, 201, dpi);
    // At least one pixel high whatever From96 rounds to at a low dpi.
    layout.topLine = {0, 0, layout.panel.width, std::max(1, From96(2, dpi))};

    layout.portBox = Design(96, 14, 329, 24, dpi);
    layout.portBox.height = std::max(layout.portBox.height, needs.portBoxHeight);
    const int labelLeft = FromDesign120(16, dpi);
    // The label fills from its left margin up to the port box, with the box's top and height, so
    // it stays level with a box that grew; at 120 dpi its width is 96 − 16 = 80.
    layout.portLabel = {labelLeft, layout.portBox.top, layout.portBox.left - labelLeft,
                        layout.portBox.height};

    layout.progressBar = Design(16, 57, 409, 33, dpi);
    layout.updateButton = Design(50, 107, 141, 41, dpi);
    layout.closeButton = Design(250, 107, 139, 41, dpi);
    if (fileFunctions) {
        // Update and File share Update's place, each half as wide as Close.
        const int half = layout.closeButton.width / 2;
        layout.updateButton.width = half;
        layout.fileButton = {layout.updateButton.Right() + From96(8, dpi), layout.updateButton.top,
                             half, layout.updateButton.height};
    } else {
        // The window keeps File hidden in this case, but it still gets a place.
        layout.fileButton = Design(126, 107, 65, 41, dpi);
    }

    layout.readInfoOnlyBox = Design(32, 168, 145, 17, dpi);
    // The design size is a minimum: the system's needs can only widen or heighten the check box.
    layout.readInfoOnlyBox.width = std::max(layout.readInfoOnlyBox.width, needs.checkBoxWidth);
    layout.readInfoOnlyBox.height = std::max(layout.readInfoOnlyBox.height, needs.checkBoxHeight);
    return layout;
}

} // namespace klx::win32
