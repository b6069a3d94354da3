/*
 * Draws a self-painted progress bar whose state lives in a BarState that is allocated when the
 * window is created, kept in its user data and deleted when it is destroyed. SetPercentBar changes
 * the value or text and invalidates the window. The paint handler then draws the border, the
 * filled part and the text into an off-screen bitmap and copies it to the screen in one step,
 * using a font that arrives through WM_SETFONT and is only borrowed.
 */
#include "ui/win32/PercentBar.h"

#include "ui/win32/WindowBasics.h"

#include <algorithm>
#include <memory>

namespace klx::win32 {

const wchar_t* const kPercentBarClass = L"Klx56PercentBar";

namespace {

// value is kept within 0 to 100 by SetPercentBar; font is the caller's handle and is never deleted
// here.
struct BarState {
    int value = 0;
    std::wstring text;
    HFONT font = nullptr;
};

BarState* StateOf(HWND bar) {
    return reinterpret_cast<BarState*>(GetWindowLongPtrW(bar, GWLP_USERDATA));
}

std::wstring BarText(const BarState& state) {
    return state.text.empty() ? std::to_wstring(state.value) + L"%" : state.text;
}

void Paint(HWND bar, const BarState& state) {
    PAINTSTRUCT paint;
    HDC target = BeginPaint(bar, &paint);
    RECT client;
    GetClientRect(bar, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    // Drawn off screen first: the text over two colours would flicker.
    HDC dc = CreateCompatibleDC(target);
    // At least 1 by 1, so a bar with no client area still gets a bitmap to select.
    HBITMAP bitmap = CreateCompatibleBitmap(target, std::max(width, 1), std::max(height, 1));
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);

    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    RECT inner = client;
    DrawEdge(dc, &inner, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    RECT filled = inner;
    // Multiplied before dividing so that small values are not lost: an inner width of 200 at 37
    // gives 74 pixels filled.
    filled.right = inner.left + (inner.right - inner.left) * std::clamp(state.value, 0, 100) / 100;
    FillRect(dc, &filled, GetSysColorBrush(COLOR_HIGHLIGHT));

    const std::wstring text = BarText(state);
    // A bar given no font draws in the stock GUI font.
    HGDIOBJ oldFont =
        SelectObject(dc, state.font != nullptr ? state.font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    const UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    // The text is drawn twice: first whole in the window text colour, then again clipped to the
    // filled part.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &inner, format);
    // The part of the text over the filled bar, in the colours of a selection.
    HRGN clip = CreateRectRgnIndirect(&filled);
    SelectClipRgn(dc, clip);
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &inner, format);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);

    BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    // The old objects are selected back before the bitmap and the DC are deleted.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    EndPaint(bar, &paint);
}

LRESULT CALLBACK PercentBarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE:
        // The state is made at the first message that can store it; messages before this one and
        // after WM_NCDESTROY find a null pointer, which each handler using it checks.
        SetWindowLongPtrW(bar, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new BarState));
        break;
    case WM_NCDESTROY:
        delete StateOf(bar);
        SetWindowLongPtrW(bar, GWLP_USERDATA, 0);
        break;
    case WM_SETFONT:
        if (BarState* state = StateOf(bar)) {
            state->font = reinterpret_cast<HFONT>(wParam);
            // The low word of lParam asks for a redraw.
            if (LOWORD(lParam) != 0)
                InvalidateRect(bar, nullptr, FALSE);
        }
        return 0;
    case WM_GETFONT:
        if (BarState* state = StateOf(bar))
            return reinterpret_cast<LRESULT>(state->font);
        return 0;
    case WM_ERASEBKGND:
        // Paint covers the whole client area itself, so letting the background be erased first
        // would only flicker.
        return 1;
    case WM_PAINT:
        if (BarState* state = StateOf(bar)) {
            Paint(bar, *state);
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(bar, message, wParam, lParam);
}

} // namespace

void RegisterPercentBarClass(HINSTANCE instance) {
    RegisterWindowClass(instance, kPercentBarClass, PercentBarProc, WindowKind::DrawnControl);
}

void SetPercentBar(HWND bar, int value, const std::wstring& text) {
    BarState* state = StateOf(bar);
    if (state == nullptr)
        return;
    value = std::clamp(value, 0, 100);
    // An unchanged value and text cost nothing: no window text is set and nothing is repainted. A
    // value of 150 has already become 100 before this comparison.
    if (state->value == value && state->text == text)
        return;
    state->value = value;
    state->text = text;
    // Screen readers and UI tests read what the bar shows.
    SetWindowTextW(bar, BarText(*state).c_str());
    InvalidateRect(bar, nullptr, FALSE);
}

} // namespace klx::win32
