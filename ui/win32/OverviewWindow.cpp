/*
 * Shows every firmware image as one row of a modal list. ShowOverviewWindow turns each catalogue
 * slot into eight texts and runs a dialog whose procedure receives those rows through the
 * WM_INITDIALOG parameter and keeps the pointer in the dialog's user data. Build makes the list
 * view and the OK button, sizes each column to its content, and places the dialog against the main
 * window and its monitor. PlaceControls lays the two controls out again on every resize. The font
 * Build creates is kept in the shared content and deleted when the dialog is destroyed.
 */
#include "ui/win32/OverviewWindow.h"

#include "app/FirmwareTrust.h"
#include "firmware/DeviceTables.h"
#include "firmware/FirmwareFile.h"
#include "ui/win32/WindowBasics.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace klx::win32 {

namespace {

// The overview was laid out at 96 pixels per inch.
constexpr int kPanelHeight = 37;
// Design pixels added to each column beyond the wider of its entries and its heading.
constexpr int kColumnMargin = 5;
// Design pixels added to the sum of the column widths to give the dialog's client width.
constexpr int kWindowMargin = 30;
constexpr int kListId = 100;

// The headings, in the order RowOf fills a row; the 8 here, in OverviewContent::rows and in RowOf
// must stay equal.
constexpr std::array<const wchar_t*, 8> kColumns = {
    L"Firmware", L"Version", L"Platform", L"Print", L"Date", L"BL", L"Signature", L"SHA-256"};

// Shared by ShowOverviewWindow and the dialog procedure: the rows are filled before the dialog
// exists, and the handles and the font are filled in by Build.
struct OverviewContent {
    HWND mainWindow = nullptr;
    std::vector<std::array<std::wstring, 8>> rows;
    HFONT font = nullptr;
    HWND list = nullptr;
    HWND ok = nullptr;
};

// Reads the slot's header once and formats each field in column order.
std::array<std::wstring, 8> RowOf(const Catalogue& catalogue, int32_t slot) {
    const FirmwareHeader header = catalogue.Header(slot);
    return {Wide(ClassName(header.loggerClass)),
            Wide(ImageVersionText(header)),
            Wide(PlatformName(header.platform)),
            Wide(PrintName(header.print)),
            Wide(header.date),
            Wide(ImageBootloaderText(header)),
            Wide(SignatureText(catalogue.Signature(slot))),
            Wide(catalogue.Sha256(slot))};
}

// The list takes the client area above a bottom panel of kPanelHeight; the OK button sits 13 in
// and 7 down within that panel and is 98 by 24, all in 96-dpi pixels scaled to the dialog's.
void PlaceControls(HWND dialog, const OverviewContent& content) {
    const int dpi = WindowDpi(dialog);
    RECT client;
    GetClientRect(dialog, &client);
    const int panel = From96(kPanelHeight, dpi);
    MoveTo(content.list,
           {0, 0, client.right, std::max(0, static_cast<int>(client.bottom) - panel)});
    MoveTo(content.ok, {From96(13, dpi), static_cast<int>(client.bottom) - panel + From96(7, dpi),
                        From96(98, dpi), From96(24, dpi)});
}

void Build(HWND dialog, OverviewContent& content) {
    const int dpi = WindowDpi(dialog);
    content.font = MessageFontForDpi(dpi);
    SetWindowTextW(dialog, L"Overview");
    content.list =
        CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                        WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL |
                            LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                        0, 0, 0, 0, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListId)),
                        nullptr, nullptr);
    SendMessageW(content.list, WM_SETFONT, reinterpret_cast<WPARAM>(content.font), FALSE);
    ListView_SetExtendedListViewStyle(content.list, LVS_EX_FULLROWSELECT);
    for (size_t column = 0; column < kColumns.size(); ++column) {
        LVCOLUMNW heading{};
        heading.mask = LVCF_TEXT | LVCF_WIDTH;
        heading.pszText = const_cast<wchar_t*>(kColumns[column]);
        // A placeholder width; the measuring loop below sets the real one.
        heading.cx = 10;
        ListView_InsertColumn(content.list, static_cast<int>(column), &heading);
    }
    for (size_t row = 0; row < content.rows.size(); ++row) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(row);
        item.pszText = content.rows[row][0].data();
        ListView_InsertItem(content.list, &item);
        for (size_t column = 1; column < kColumns.size(); ++column)
            ListView_SetItemText(content.list, static_cast<int>(row), static_cast<int>(column),
                                 content.rows[row][column].data());
    }
    // Every column as wide as the wider of its heading and its widest entry, plus a margin.
    int columnsWidth = 0;
    for (size_t column = 0; column < kColumns.size(); ++column) {
        // Measured apart: for the last column the system's "fit the header" fills the list.
        const int index = static_cast<int>(column);
        ListView_SetColumnWidth(content.list, index, LVSCW_AUTOSIZE);
        const int entries = ListView_GetColumnWidth(content.list, index);
        const int heading =
            ListView_GetStringWidth(content.list, kColumns[column]) + From96(12, dpi);
        // At 96 dpi, a heading 40 wide and entries 90 wide give max(90, 40 + 12) + 5 = 95.
        const int width = std::max(entries, heading) + From96(kColumnMargin, dpi);
        ListView_SetColumnWidth(content.list, static_cast<int>(column), width);
        columnsWidth += width;
    }

    content.ok = CreateWindowExW(
        0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0,
        dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), nullptr, nullptr);
    SendMessageW(content.ok, WM_SETFONT, reinterpret_cast<WPARAM>(content.font), FALSE);
    // Makes Enter press OK.
    SendMessageW(dialog, DM_SETDEFID, IDOK, 0);

    // At the main window's top left corner, as tall as it.
    RECT main;
    GetWindowRect(content.mainWindow, &main);
    const SIZE outer =
        OuterSize(dialog, columnsWidth + From96(kWindowMargin, dpi), From96(209, dpi), dpi);
    // At least as tall as twice the panel, so the list keeps a visible share even under a low main
    // window.
    const int height = std::max<int>(main.bottom - main.top,
                                     OuterSize(dialog, 0, From96(kPanelHeight * 2, dpi), dpi).cy);
    // Moved left as far as needed to stay on the monitor, as a window manager would.
    const RECT work = WorkAreaOf(content.mainWindow);
    const int width = std::min<int>(outer.cx, work.right - work.left);
    // For example, a work area from 0 to 1920, a width of 800 and a main window at left 1500 give
    // min(1500, 1120) = 1120; a window as wide as the work area starts at its left edge.
    const int left = std::max<int>(work.left, std::min<int>(main.left, work.right - width));
    SetWindowPos(dialog, nullptr, left, main.top, width, height, SWP_NOZORDER);
    PlaceControls(dialog, content);
    SetFocus(content.ok);
}

INT_PTR CALLBACK OverviewProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* content = reinterpret_cast<OverviewContent*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        Build(dialog, *reinterpret_cast<OverviewContent*>(lParam));
        // FALSE because Build has already put the focus on OK; TRUE would let the dialog manager
        // move it.
        return FALSE;
    case WM_SIZE:
        // The pointer is null for messages that come before WM_INITDIALOG stores it, and list is
        // null until Build has made it.
        if (content != nullptr && content->list != nullptr)
            PlaceControls(dialog, *content);
        return TRUE;
    case WM_COMMAND:
        // IDCANCEL comes from Escape and the close box, so both end the dialog as OK does.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        break;
    case WM_DESTROY:
        // The font belongs to the content rather than to the controls, and is freed here once.
        if (content != nullptr && content->font != nullptr) {
            DeleteObject(content->font);
            content->font = nullptr;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

} // namespace

void ShowOverviewWindow(HWND mainWindow, const Catalogue& catalogue, int32_t selectedSlot) {
    // The content lives in this frame and the dialog reaches it only through the pointer, so the
    // dialog must be gone before this returns.
    OverviewContent content;
    content.mainWindow = mainWindow;
    // Slot 0 is listed first only while it is the selected one; the built-in images follow from
    // the highest slot down to 1.
    if (selectedSlot == 0)
        content.rows.push_back(RowOf(catalogue, 0));
    for (int32_t slot = Catalogue::BuiltInCount(); slot >= 1; --slot)
        content.rows.push_back(RowOf(catalogue, slot));
    RunModalDialog(mainWindow, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
                   OverviewProc, reinterpret_cast<LPARAM>(&content));
}

} // namespace klx::win32
