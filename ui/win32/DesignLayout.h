#pragma once
// Where the main window's controls stand. The window was laid out at 120 pixels per inch (the
// "design pixels" the Qt window also starts from); here they are scaled to the monitor's DPI, so
// that both windows have the same proportions on every screen. Heights the system needs for the
// font (the port box, the check box) win over the design where they are larger.

namespace klx::win32 {

struct PixelRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    int Right() const { return left + width; }
    int Bottom() const { return top + height; }
    bool operator==(const PixelRect&) const = default;
};

// Design pixels (120 per inch) to device pixels at dpi, rounded to the nearest.
constexpr int FromDesign120(int designPixels, int dpi) {
    return (designPixels * dpi + 60) / 120;
}

// Pixels of the 96-per-inch grid (the overview, the dialogs, the system's own metrics) at dpi.
constexpr int From96(int pixels, int dpi) {
    return (pixels * dpi + 48) / 96;
}

// What the system says the controls need at the current font, in device pixels.
struct ControlNeeds {
    int portBoxHeight = 0;
    int checkBoxWidth = 0;
    int checkBoxHeight = 0;
};

struct MainPanelLayout {
    // The client area above the status bar.
    PixelRect panel;
    PixelRect topLine;
    PixelRect portLabel;
    PixelRect portBox;
    PixelRect progressBar;
    PixelRect updateButton;
    PixelRect fileButton;
    // Close and Cancel share it.
    PixelRect closeButton;
    PixelRect readInfoOnlyBox;
};

// fileFunctions: the File button stands beside a narrowed Update button.
MainPanelLayout LayOutMainPanel(int dpi, bool fileFunctions, const ControlNeeds& needs);

} // namespace klx::win32
