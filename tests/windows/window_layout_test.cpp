// The Win32 window's layout: the design pixels (120 per inch) scaled to the monitor's DPI, the
// heights the system's font needs, the File button beside a narrowed Update, and the message
// dialogs' wrap width and button row; an argument quoted for a program's command line.

#include "ui/win32/DesignLayout.h"
#include "ui/win32/MessageLayout.h"
#include "ui/win32/WindowBasics.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <vector>

namespace klx::win32 {
namespace {

// Two rectangles overlap only when each one starts before the other ends, on both axes. Edges that
// merely touch, such as a.Right() == b.left, do not count as overlap.
bool Overlap(const PixelRect& a, const PixelRect& b) {
    return a.left < b.Right() && b.left < a.Right() && a.top < b.Bottom() && b.top < a.Bottom();
}

// The area's origin is the top-left corner. A control may end exactly on the right or bottom edge
// and still count as inside.
bool Inside(const PixelRect& inner, int width, int height) {
    return inner.left >= 0 && inner.top >= 0 && inner.Right() <= width && inner.Bottom() <= height;
}

TEST(MainPanelLayout, AtTheDesignDpiEveryControlStandsWhereItWasDrawn) {
    // At 120 per inch the scale is one, so every rectangle must equal its design numbers. false
    // leaves the File button out, and empty needs ask for no font-driven growth.
    const MainPanelLayout layout = LayOutMainPanel(120, false, {});
    EXPECT_EQ(layout.panel, (PixelRect{0, 0, 444, 201}));
    EXPECT_EQ(layout.portBox, (PixelRect{96, 14, 329, 24}));
    EXPECT_EQ(layout.portLabel, (PixelRect{16, 14, 80, 24}));
    EXPECT_EQ(layout.progressBar, (PixelRect{16, 57, 409, 33}));
    EXPECT_EQ(layout.updateButton, (PixelRect{50, 107, 141, 41}));
    EXPECT_EQ(layout.closeButton, (PixelRect{250, 107, 139, 41}));
    EXPECT_EQ(layout.readInfoOnlyBox, (PixelRect{32, 168, 145, 17}));
}

TEST(MainPanelLayout, ScalesWithTheMonitorsDpi) {
    // 96 per inch gives the Qt window's pixels (design * 96 / 120); twice the DPI, twice as big.
    const MainPanelLayout at96 = LayOutMainPanel(96, false, {});
    // Each value is scaled and rounded on its own to the nearest pixel: 444 * 0.8 = 355.2 gives
    // 355, 201 * 0.8 = 160.8 gives 161, and 107 * 0.8 = 85.6 gives 86.
    EXPECT_EQ(at96.panel, (PixelRect{0, 0, 355, 161}));
    EXPECT_EQ(at96.updateButton, (PixelRect{40, 86, 113, 33}));
    for (const int dpi : {96, 144, 192, 240}) {
        SCOPED_TRACE(dpi);
        const MainPanelLayout layout = LayOutMainPanel(dpi, false, {});
        // Halving 96, 144, 192 and 240 gives 48, 72, 96 and 120. Both sizes round separately, so
        // doubling the half may miss the full size by one pixel, hence the tolerance of 1.
        const MainPanelLayout half = LayOutMainPanel(dpi / 2, false, {});
        EXPECT_NEAR(layout.panel.width, 2 * half.panel.width, 1);
        EXPECT_NEAR(layout.progressBar.width, 2 * half.progressBar.width, 1);
        for (const PixelRect& control :
             {layout.portLabel, layout.portBox, layout.progressBar, layout.updateButton,
              layout.closeButton, layout.readInfoOnlyBox})
            EXPECT_TRUE(Inside(control, layout.panel.width, layout.panel.height));
        EXPECT_FALSE(Overlap(layout.updateButton, layout.closeButton));
        EXPECT_FALSE(Overlap(layout.portBox, layout.progressBar));
    }
}

TEST(MainPanelLayout, TheFontsNeedsWinOverSmallerDesignSizes) {
    // Each need is larger than its design size (24 high for the port box, 145 by 17 for the check
    // box), so each must replace it.
    ControlNeeds needs;
    needs.portBoxHeight = 40;
    needs.checkBoxWidth = 300;
    needs.checkBoxHeight = 30;
    const MainPanelLayout layout = LayOutMainPanel(120, false, needs);
    EXPECT_EQ(layout.portBox.height, 40);
    // The label stays beside the box, centred on the same height.
    EXPECT_EQ(layout.portLabel.top, layout.portBox.top);
    EXPECT_EQ(layout.portLabel.height, 40);
    // The label's right edge meets the box's left edge, so the label fills the whole gap in front
    // of the box.
    EXPECT_EQ(layout.portLabel.Right(), layout.portBox.left);
    EXPECT_EQ(layout.readInfoOnlyBox.width, 300);
    EXPECT_EQ(layout.readInfoOnlyBox.height, 30);
    // Needs below the design change nothing.
    EXPECT_EQ(LayOutMainPanel(120, false, {10, 10, 10}).portBox,
              LayOutMainPanel(120, false, {}).portBox);
}

TEST(MainPanelLayout, FileSharesUpdatesPlaceEachHalfAsWideAsClose) {
    for (const int dpi : {96, 120, 192}) {
        SCOPED_TRACE(dpi);
        const MainPanelLayout layout = LayOutMainPanel(dpi, true, {});
        // Update keeps its design left edge and only narrows; it does not move.
        EXPECT_EQ(layout.updateButton.left, FromDesign120(50, dpi));
        // Integer halves: at 120 per inch Close is 139 wide, so Update and File are 69 each.
        EXPECT_EQ(layout.updateButton.width, layout.closeButton.width / 2);
        EXPECT_EQ(layout.fileButton.width, layout.closeButton.width / 2);
        EXPECT_EQ(layout.fileButton.top, layout.updateButton.top);
        // Strictly greater, so a gap separates File from Update on the shared row.
        EXPECT_GT(layout.fileButton.left, layout.updateButton.Right());
        EXPECT_FALSE(Overlap(layout.fileButton, layout.closeButton));
    }
}

TEST(MessageLayout, TextWiderThanSixtyPercentOfTheWorkAreaIsWrapped) {
    struct Case {
        int natural;
        int workArea;
        int wanted;
    };
    // The expected width is the smaller of the natural width and 60 % of the work area: 1920 * 0.6
    // = 1152 and 800 * 0.6 = 480. A zero width stays zero.
    const std::vector<Case> cases = {
        {200, 1920, 200},   // fits: its own width
        {1151, 1920, 1151}, // just under 60 %
        {1152, 1920, 1152}, // exactly 60 %
        {5000, 1920, 1152}, // a long file name: wrapped at 60 %
        {5000, 800, 480},   // a small screen
        {0, 1920, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.natural);
        EXPECT_EQ(MessageTextWidth(c.natural, c.workArea), c.wanted);
    }
}

TEST(MessageLayout, ButtonsStandInARowUnderTextAndIconInsideTheDialog) {
    struct Case {
        int dpi;
        int textWidth;
        int textHeight;
        int iconSize;
        int buttons;
    };
    // The cases mix DPI, text sizes, icons and one or two buttons. The second case's text is
    // narrower than its buttons, so the button row must decide the client width.
    const std::vector<Case> cases = {
        {96, 300, 30, 32, 2},                         // a question
        {96, 20, 10, 32, 2},                          // a short question: the buttons set the width
        {192, 1100, 900, 64, 2}, {96, 400, 15, 0, 1}, // a message
        {144, 10, 15, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.textWidth);
        const MessageDialogLayout layout =
            LayOutMessageDialog({c.dpi, c.textWidth, c.textHeight, c.iconSize, c.buttons});
        // The text keeps exactly the size it was measured at; the layout only places it.
        EXPECT_EQ(layout.text.width, c.textWidth);
        EXPECT_EQ(layout.text.height, c.textHeight);
        EXPECT_TRUE(Inside(layout.text, layout.clientWidth, layout.clientHeight));
        if (c.iconSize > 0) {
            EXPECT_TRUE(Inside(layout.icon, layout.clientWidth, layout.clientHeight));
            EXPECT_FALSE(Overlap(layout.icon, layout.text));
        }
        for (int i = 0; i < c.buttons; ++i) {
            const PixelRect& button = layout.buttons[i];
            EXPECT_TRUE(Inside(button, layout.clientWidth, layout.clientHeight));
            EXPECT_GE(button.top, layout.text.Bottom());
            // This check also runs without an icon, so an iconless dialog's icon rectangle must
            // also end above the buttons.
            EXPECT_GE(button.top, layout.icon.Bottom());
            EXPECT_EQ(button.width, From96(75, c.dpi));
        }
        if (c.buttons == 2) {
            EXPECT_EQ(layout.buttons[0].top, layout.buttons[1].top);
            // Strictly less: the two buttons share a row with a gap between them.
            EXPECT_LT(layout.buttons[0].Right(), layout.buttons[1].left);
        }
    }
}

} // namespace
} // namespace klx::win32

TEST(QuotedArgument, TheSystemsSplitGivesEveryArgumentBackWhole) {
    // Each argument must survive a round trip through the system's own splitter. The cases are
    // empty, embedded quotes, trailing backslashes (with and without spaces), backslashes before a
    // quote, a lone quote, a lone backslash, and one whose quotes would otherwise split it into
    // extra options.
    const std::vector<std::wstring> arguments = {
        L"plain",
        L"two words",
        L"",
        L"say \"hi\"",
        L"C:\\folder\\",
        L"C:\\folder with space\\",
        L"a\\\\\"b",
        L"\"",
        L"\\",
        L"--slot=A1=COM3\" --format \"x",
    };
    std::wstring line = L"program.exe";
    for (const auto& argument : arguments)
        line += L" " + klx::win32::QuotedArgument(argument);
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    // The first entry is the program name, so the split has one more entry than the arguments.
    ASSERT_EQ(count, static_cast<int>(arguments.size()) + 1);
    for (size_t i = 0; i < arguments.size(); ++i)
        EXPECT_EQ(split[i + 1], arguments[i]) << i;
    // The array from CommandLineToArgvW is released with LocalFree.
    LocalFree(split);
}
