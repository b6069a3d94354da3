#include "ui/win32/StationTile.h"

#include "ui/win32/WindowBasics.h"

#include <algorithm>

namespace klx::win32 {

const wchar_t* const kStationTileClass = L"Klx56StationTile";

namespace {

struct TileColours {
    COLORREF background;
    COLORREF ink;
};

// Light grounds with dark ink of the same family: readable from a distance and, with the state
// word, by someone who cannot tell the colours apart.
TileColours ColoursOf(TileTone tone) {
    switch (tone) {
    case TileTone::Empty:
        return {RGB(236, 236, 236), RGB(80, 80, 80)};
    case TileTone::Present:
        return {RGB(226, 234, 246), RGB(30, 60, 120)};
    case TileTone::Waiting:
        return {RGB(255, 236, 190), RGB(120, 72, 0)};
    case TileTone::Working:
        return {RGB(206, 224, 255), RGB(0, 56, 160)};
    case TileTone::Passed:
        return {RGB(196, 238, 196), RGB(0, 96, 0)};
    case TileTone::Failed:
        return {RGB(255, 200, 200), RGB(164, 0, 0)};
    }
    return {RGB(236, 236, 236), RGB(0, 0, 0)};
}

struct TileState {
    TileContent content;
    int fontHeight = 16;
    HFONT normal = nullptr;
    HFONT bold = nullptr;
    HFONT large = nullptr;
    int64_t undrawnSince = 0;
};

TileState* StateOf(HWND tile) {
    return reinterpret_cast<TileState*>(GetWindowLongPtrW(tile, GWLP_USERDATA));
}

void DeleteFonts(TileState& state) {
    for (HFONT* font : {&state.normal, &state.bold, &state.large}) {
        if (*font != nullptr)
            DeleteObject(*font);
        *font = nullptr;
    }
}

HFONT MakeFont(int height, int weight) {
    LOGFONTW look{};
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
        look = metrics.lfMessageFont;
    look.lfHeight = -std::max(height, 1);
    look.lfWidth = 0;
    look.lfWeight = weight;
    look.lfQuality = CLEARTYPE_QUALITY;
    return CreateFontIndirectW(&look);
}

void MakeFonts(TileState& state) {
    DeleteFonts(state);
    state.normal = MakeFont(state.fontHeight, FW_NORMAL);
    state.bold = MakeFont(state.fontHeight, FW_BOLD);
    state.large = MakeFont(state.fontHeight * 2, FW_BOLD);
}

// Draws text in the band from *top down, at most lines lines high, and moves *top below it.
void DrawBand(HDC dc, HFONT font, const std::wstring& text, const RECT& inner, int* top,
              int lineHeight, int lines, UINT extra) {
    if (text.empty() || *top >= inner.bottom)
        return;
    SelectObject(dc, font);
    const UINT format = DT_NOPREFIX | DT_END_ELLIPSIS | extra |
                        (lines > 1 ? DT_WORDBREAK | DT_EDITCONTROL : DT_SINGLELINE);
    RECT band{inner.left, *top, inner.right,
              std::min<LONG>(inner.bottom, *top + lineHeight * lines)};
    // The band ends where its text does, so that the next one follows right under it.
    if (lines > 1) {
        RECT need{band.left, band.top, band.right, band.top};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need, format | DT_CALCRECT);
        band.bottom = std::min(band.bottom, need.bottom);
    }
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &band, format);
    *top = band.bottom + lineHeight / 4;
}

void Paint(HWND tile, const TileState& state) {
    PAINTSTRUCT paint;
    HDC target = BeginPaint(tile, &paint);
    RECT client;
    GetClientRect(tile, &client);
    const int width = std::max<int>(client.right - client.left, 1);
    const int height = std::max<int>(client.bottom - client.top, 1);
    // Off screen first: a tile that changes many times a second must not flicker.
    HDC dc = CreateCompatibleDC(target);
    HBITMAP bitmap = CreateCompatibleBitmap(target, width, height);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, state.normal);

    const TileColours colours = ColoursOf(state.content.tone);
    HBRUSH ground = CreateSolidBrush(colours.background);
    FillRect(dc, &client, ground);
    DeleteObject(ground);
    // The frame in the ink colour, thicker while the tile has the focus.
    const int line = std::max(2, state.fontHeight / 8);
    const bool focused = GetFocus() == tile;
    HBRUSH ink = CreateSolidBrush(colours.ink);
    const int frame = focused ? line * 3 : line;
    for (int i = 0; i < frame; ++i) {
        RECT edge{client.left + i, client.top + i, client.right - i, client.bottom - i};
        FrameRect(dc, &edge, ink);
    }

    const int pad = std::max(frame + 2, state.fontHeight / 2);
    RECT inner{client.left + pad, client.top + pad / 2, client.right - pad,
               client.bottom - pad / 2};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colours.ink);
    const int lineHeight = state.fontHeight * 5 / 4;
    int top = inner.top;
    const TileContent& content = state.content;
    DrawBand(dc, state.bold, content.name, inner, &top, lineHeight, 1, DT_LEFT);
    // A long state word ("Waiting to retry") on a narrow tile: a smaller font, never cut.
    HFONT word = state.large;
    HFONT fitted = nullptr;
    SelectObject(dc, state.large);
    SIZE wordSize{};
    GetTextExtentPoint32W(dc, content.state.c_str(), static_cast<int>(content.state.size()),
                          &wordSize);
    const int room = inner.right - inner.left;
    if (wordSize.cx > room && wordSize.cx > 0) {
        fitted = MakeFont(std::max<int>(1, state.fontHeight * 2 * room / wordSize.cx), FW_BOLD);
        word = fitted;
    }
    DrawBand(dc, word, content.state, inner, &top, lineHeight * 2, 1, DT_LEFT | DT_VCENTER);
    if (fitted != nullptr) {
        SelectObject(dc, state.normal);
        DeleteObject(fitted);
    }
    if (content.percent >= 0 && top < inner.bottom) {
        // The bar under the state word, filled to the percentage, with the number beside it.
        const int percent = std::clamp(content.percent, 0, 100);
        const std::wstring number = std::to_wstring(percent) + L"%";
        RECT bar{inner.left, top + lineHeight / 4, inner.right, top + lineHeight};
        SelectObject(dc, state.bold);
        SIZE numberSize{};
        GetTextExtentPoint32W(dc, number.c_str(), static_cast<int>(number.size()), &numberSize);
        RECT numberBox{std::max<LONG>(inner.left, inner.right - numberSize.cx), top, inner.right,
                       top + lineHeight};
        DrawTextW(dc, number.c_str(), static_cast<int>(number.size()), &numberBox,
                  DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
        bar.right = std::max<LONG>(bar.left + 1, numberBox.left - state.fontHeight / 2);
        FrameRect(dc, &bar, ink);
        RECT filled{bar.left, bar.top, bar.left + (bar.right - bar.left) * percent / 100,
                    bar.bottom};
        FillRect(dc, &filled, ink);
        top += lineHeight;
    }
    DrawBand(dc, state.normal, content.step, inner, &top, lineHeight, 1, DT_LEFT);
    // What to do matters most to the operator: it gets the lines it needs below, the final
    // text whatever room is left above it.
    int actionLines = 0;
    if (!content.action.empty()) {
        SelectObject(dc, state.bold);
        RECT need{inner.left, 0, inner.right, 0};
        DrawTextW(dc, content.action.c_str(), static_cast<int>(content.action.size()), &need,
                  DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
        actionLines = std::max<int>(1, (need.bottom - need.top + lineHeight - 1) / lineHeight);
    }
    const int roomLines = std::max(0, (static_cast<int>(inner.bottom) - top) / lineHeight);
    actionLines = std::min(actionLines, std::max(1, roomLines - (content.detail.empty() ? 0 : 1)));
    DrawBand(dc, state.normal, content.detail, inner, &top, lineHeight,
             std::max(1, roomLines - actionLines), DT_LEFT);
    DrawBand(dc, state.bold, content.action, inner, &top, lineHeight, actionLines, DT_LEFT);
    DeleteObject(ink);

    BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    EndPaint(tile, &paint);
}

LRESULT CALLBACK StationTileProc(HWND tile, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE: {
        auto* state = new TileState;
        SetWindowLongPtrW(tile, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
        MakeFonts(*state);
        break;
    }
    case WM_NCDESTROY:
        if (TileState* state = StateOf(tile)) {
            DeleteFonts(*state);
            delete state;
        }
        SetWindowLongPtrW(tile, GWLP_USERDATA, 0);
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        InvalidateRect(tile, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(tile);
        return 0;
    case WM_GETDLGCODE:
        // The arrows move between the tiles as they stand; Tab and Enter stay the dialog
        // manager's.
        return DLGC_WANTARROWS;
    case WM_KEYDOWN:
        if (wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_UP || wParam == VK_DOWN) {
            SendMessageW(GetParent(tile), kTileArrowMessage, wParam, 0);
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        if (TileState* state = StateOf(tile)) {
            Paint(tile, *state);
            if (state->undrawnSince != 0) {
                const int64_t stamp = state->undrawnSince;
                state->undrawnSince = 0;
                SendMessageW(GetParent(tile), kTileDrawnMessage, 0, static_cast<LPARAM>(stamp));
            }
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(tile, message, wParam, lParam);
}

} // namespace

std::wstring TileAccessibleText(const TileContent& content) {
    std::wstring text;
    const auto add = [&text](const std::wstring& part) {
        if (part.empty())
            return;
        if (!text.empty())
            text += L", ";
        text += part;
    };
    add(content.name);
    add(content.state);
    if (!content.step.empty() || content.percent >= 0) {
        std::wstring step = content.step;
        if (content.percent >= 0)
            step += (step.empty() ? L"" : L" ") +
                    std::to_wstring(std::clamp(content.percent, 0, 100)) + L"%";
        add(step);
    }
    add(content.detail);
    add(content.action);
    return text;
}

void RegisterStationTileClass(HINSTANCE instance) {
    RegisterWindowClass(instance, kStationTileClass, StationTileProc, WindowKind::DrawnControl);
}

bool SetTileContent(HWND tile, const TileContent& content) {
    TileState* state = StateOf(tile);
    if (state == nullptr || state->content == content)
        return false;
    state->content = content;
    // Screen readers (and the tests under Wine) read the tile's window text.
    const std::wstring text = TileAccessibleText(content);
    if (WindowText(tile) != text)
        SetWindowTextW(tile, text.c_str());
    InvalidateRect(tile, nullptr, FALSE);
    return true;
}

void SetTileFontHeight(HWND tile, int pixels) {
    TileState* state = StateOf(tile);
    if (state == nullptr || state->fontHeight == pixels)
        return;
    state->fontHeight = std::max(pixels, 1);
    MakeFonts(*state);
    InvalidateRect(tile, nullptr, FALSE);
}

void StampTile(HWND tile, int64_t postedAt) {
    TileState* state = StateOf(tile);
    if (state != nullptr && state->undrawnSince == 0)
        state->undrawnSince = postedAt;
}

} // namespace klx::win32
