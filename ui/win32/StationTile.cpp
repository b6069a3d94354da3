#include "ui/win32/StationTile.h"

#include "app/ShownText.h"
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
TileColours ColoursOf(SlotState state) {
    switch (state) {
    case SlotState::Empty:
        return {RGB(236, 236, 236), RGB(80, 80, 80)};
    case SlotState::Present:
        return {RGB(226, 234, 246), RGB(30, 60, 120)};
    case SlotState::WaitingForRetry:
        return {RGB(255, 236, 190), RGB(120, 72, 0)};
    case SlotState::Updating:
        return {RGB(206, 224, 255), RGB(0, 56, 160)};
    case SlotState::Passed:
        return {RGB(196, 238, 196), RGB(0, 96, 0)};
    case SlotState::Failed:
        return {RGB(255, 200, 200), RGB(164, 0, 0)};
    }
    return {RGB(236, 236, 236), RGB(0, 0, 0)};
}

struct TileState {
    TileContent content;
    int fontHeight = 16;
    HFONT normal = nullptr;
    HFONT bold = nullptr;
    // The state word's font, as large as the tile's width allows it.
    HFONT fitted = nullptr;
    std::wstring fittedFor;
    int fittedWidth = 0;
    TileLayout layout;
    int64_t undrawnSince = 0;
};

TileState* StateOf(HWND tile) {
    return reinterpret_cast<TileState*>(GetWindowLongPtrW(tile, GWLP_USERDATA));
}

void DeleteFonts(TileState& state) {
    for (HFONT* font : {&state.normal, &state.bold, &state.fitted}) {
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
}

// The size text takes in font: one line as it stands, or wrapped at width (a word wider than
// that leaves the result wider: such text does not fit).
SIZE TextExtent(HDC dc, HFONT font, const std::wstring& text, bool wrapped, int width) {
    SelectObject(dc, font);
    if (!wrapped) {
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        return size;
    }
    RECT need{0, 0, width, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    return {need.right - need.left, need.bottom - need.top};
}

// The largest bold font at most maxHeight high in which text stands on one line of width.
HFONT FittedFont(HDC dc, const std::wstring& text, int maxHeight, int width) {
    int height = std::max(maxHeight, 1);
    for (;;) {
        HFONT font = MakeFont(height, FW_BOLD);
        const int wide = TextExtent(dc, font, text, false, 0).cx;
        SelectObject(dc, GetStockObject(SYSTEM_FONT));
        if (height <= 1 || wide <= width)
            return font;
        DeleteObject(font);
        // Near the size that fits at once, then down a pixel at a time (widths do not scale
        // exactly with the height).
        height = std::min(height - 1, std::max(1, height * width / std::max(wide, 1)));
    }
}

// The frame's width: thicker while the tile has the focus.
int FrameWidth(int fontHeight, bool focused) {
    const int line = std::max(2, fontHeight / 8);
    return focused ? line * 3 : line;
}

// Where the tile's texts stand: inside the thick frame, so that the focus moves no text.
RECT InnerOf(const RECT& client, int fontHeight) {
    const int pad = std::max(FrameWidth(fontHeight, true) + 2, fontHeight / 2);
    return {client.left + pad, client.top + pad / 2, client.right - pad, client.bottom - pad / 2};
}

std::wstring StateWord(const TileContent& content) {
    for (const TileText& line : content.lines)
        if (line.role == TileLineRole::State)
            return line.text;
    return {};
}

bool HasStatus(const TileContent& content) {
    return std::any_of(content.lines.begin(), content.lines.end(),
                       [](const TileText& line) { return line.role == TileLineRole::Status; });
}

TileLayout LayOut(HDC dc, TileState& state, const RECT& inner) {
    const TileContent& content = state.content;
    const int width = std::max<int>(1, inner.right - inner.left);
    const int lineHeight = state.fontHeight * 5 / 4;
    const int gap = lineHeight / 4;
    // Made again only when the word or the room changes: a tile is drawn many times a second.
    const std::wstring word = StateWord(content);
    if (state.fitted == nullptr || state.fittedFor != word || state.fittedWidth != width) {
        if (state.fitted != nullptr)
            DeleteObject(state.fitted);
        state.fitted = FittedFont(dc, word, state.fontHeight * 2, width);
        state.fittedFor = word;
        state.fittedWidth = width;
    }

    struct Want {
        TilePiece piece;
        int height; // negative: does not fit the tile's width whole
        int order;  // top to bottom
    };
    // In the model's order, which is what matters to the operator.
    std::vector<Want> wants;
    int order = 0;
    const auto want = [&](TileLineRole role, const std::wstring& text, HFONT font, bool wrapped,
                          int place) {
        if (text.empty())
            return;
        const SIZE size = TextExtent(dc, font, text, wrapped, width);
        wants.push_back({{role, text, font, {}, wrapped, false},
                         size.cx <= width ? static_cast<int>(size.cy) : -1,
                         place});
    };
    for (const TileText& line : content.lines) {
        const bool bold = line.role == TileLineRole::Name || line.role == TileLineRole::Status ||
                          line.role == TileLineRole::Advice;
        if (line.role == TileLineRole::State)
            want(line.role, line.text, state.fitted, false, order++);
        else
            want(line.role, line.text, bold ? state.bold : state.normal,
                 line.role != TileLineRole::Status, order++);
        // The bar right under the word and a failure's status.
        if (content.percent >= 0 && (line.role == TileLineRole::Status ||
                                     (line.role == TileLineRole::State && !HasStatus(content)))) {
            const std::wstring number = std::to_wstring(std::clamp(content.percent, 0, 100)) + L"%";
            wants.push_back(
                {{TileLineRole::State, number, state.bold, {}, false, true}, lineHeight, order++});
        }
    }

    TileLayout layout;
    int room = inner.bottom - inner.top;
    std::vector<Want> kept;
    bool full = false;
    for (const Want& w : wants) {
        // The name, the state word and a failure's status stand whatever room is left.
        const bool essential = !w.piece.bar && (w.piece.role == TileLineRole::Name ||
                                                w.piece.role == TileLineRole::State ||
                                                w.piece.role == TileLineRole::Status);
        if (w.height >= 0 && (essential || (!full && w.height <= room))) {
            room -= w.height + gap;
            kept.push_back(w);
        } else {
            // Lines go from the end: none after the first left out, so that the order holds.
            full = full || !essential;
            layout.complete = false;
        }
    }
    int top = inner.top;
    for (Want& w : kept) {
        w.piece.box = {inner.left, top, inner.right, top + w.height};
        top += w.height + gap;
        layout.pieces.push_back(w.piece);
    }
    return layout;
}

void Paint(HWND tile, TileState& state) {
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

    const TileColours colours = ColoursOf(state.content.state);
    HBRUSH ground = CreateSolidBrush(colours.background);
    FillRect(dc, &client, ground);
    DeleteObject(ground);
    // The frame in the ink colour, thicker while the tile has the focus.
    const bool focused = GetFocus() == tile;
    HBRUSH ink = CreateSolidBrush(colours.ink);
    const int frame = FrameWidth(state.fontHeight, focused);
    for (int i = 0; i < frame; ++i) {
        RECT edge{client.left + i, client.top + i, client.right - i, client.bottom - i};
        FrameRect(dc, &edge, ink);
    }

    const RECT inner = InnerOf(client, state.fontHeight);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colours.ink);
    state.layout = LayOut(dc, state, inner);
    for (const TilePiece& piece : state.layout.pieces) {
        SelectObject(dc, piece.font);
        RECT box = piece.box;
        if (piece.bar) {
            // The bar filled to the percentage, with the number beside it.
            SIZE numberSize{};
            GetTextExtentPoint32W(dc, piece.text.c_str(), static_cast<int>(piece.text.size()),
                                  &numberSize);
            RECT numberBox{std::max<LONG>(box.left, box.right - numberSize.cx), box.top, box.right,
                           box.bottom};
            DrawTextW(dc, piece.text.c_str(), static_cast<int>(piece.text.size()), &numberBox,
                      DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
            const int height = box.bottom - box.top;
            RECT bar{box.left, box.top + height / 5,
                     std::max<LONG>(box.left + 1, numberBox.left - state.fontHeight / 2),
                     box.bottom - height / 5};
            FrameRect(dc, &bar, ink);
            const int percent = std::clamp(state.content.percent, 0, 100);
            RECT filled{bar.left, bar.top, bar.left + (bar.right - bar.left) * percent / 100,
                        bar.bottom};
            FillRect(dc, &filled, ink);
            continue;
        }
        DrawTextW(dc, piece.text.c_str(), static_cast<int>(piece.text.size()), &box,
                  DT_LEFT | DT_NOPREFIX | (piece.wrapped ? DT_WORDBREAK : DT_SINGLELINE));
    }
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

TileContent TileContentOf(const SlotTile& tile) {
    // Outside text (labels, ports, the system's reasons) as every front end shows it.
    const auto shown = [](const std::string& text) { return Wide(TerminalText(text)); };
    TileContent content;
    for (const TileLine& line : SlotTileLines(tile))
        content.lines.push_back({line.role, shown(line.text)});
    content.state = tile.state;
    content.percent = tile.state == SlotState::Updating ? tile.percent : -1;
    content.spoken = shown(SlotTileSpokenText(tile));
    // Line by line: the terminal-text rule would show the line breaks themselves as escapes.
    const std::string tip = SlotTileToolTip(tile);
    for (size_t from = 0; from <= tip.size();) {
        const size_t end = std::min(tip.find('\n', from), tip.size());
        content.toolTip += (from == 0 ? L"" : L"\r\n") + shown(tip.substr(from, end - from));
        from = end + 1;
    }
    return content;
}

void RegisterStationTileClass(HINSTANCE instance) {
    RegisterWindowClass(instance, kStationTileClass, StationTileProc, WindowKind::DrawnControl);
}

std::wstring TileToolTip(HWND tile) {
    const TileState* state = StateOf(tile);
    return state != nullptr ? state->content.toolTip : std::wstring();
}

bool SetTileContent(HWND tile, const TileContent& content) {
    TileState* state = StateOf(tile);
    if (state == nullptr || state->content == content)
        return false;
    state->content = content;
    // Screen readers (and the tests under Wine) read the tile's window text.
    if (WindowText(tile) != content.spoken)
        SetWindowTextW(tile, content.spoken.c_str());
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

TileLayout MeasureTile(HWND tile) {
    TileState* state = StateOf(tile);
    if (state == nullptr)
        return {};
    RECT client;
    GetClientRect(tile, &client);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, state->normal);
    state->layout = LayOut(dc, *state, InnerOf(client, state->fontHeight));
    SelectObject(dc, old);
    DeleteDC(dc);
    return state->layout;
}

void StampTile(HWND tile, int64_t postedAt) {
    TileState* state = StateOf(tile);
    if (state != nullptr && state->undrawnSince == 0)
        state->undrawnSince = postedAt;
}

} // namespace klx::win32
