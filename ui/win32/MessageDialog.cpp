/*
 * Builds and runs the program's own modal message and question dialogs. AskYesNo and
 * ShowPlainMessage fill a DialogContent on their stack and pass its address through
 * RunModalDialog. WM_INITDIALOG stores it in DWLP_USER, and Build then measures the wrapped text,
 * lays out the controls with LayOutMessageDialog, and sizes and places the dialog. The dialog
 * procedure reads the same content again on Escape or the close box, and on WM_DESTROY, where it
 * deletes the font that Build made.
 */
#include "ui/win32/MessageDialog.h"

#include "ui/win32/MessageLayout.h"
#include "ui/win32/WindowBasics.h"

#include <algorithm>

namespace klx::win32 {

namespace {

// Ids for the text and icon statics, kept apart from IDOK, IDYES and IDNO, which are the only ids
// that end the dialog.
constexpr int kTextId = 1000;
constexpr int kIconId = 1001;

// The font starts null. Build sets it, and WM_DESTROY deletes it and nulls it again.
struct DialogContent {
    std::wstring title;
    std::wstring text;
    bool question = false;
    bool noIsDefault = false;
    HFONT font = nullptr;
};

// The text's size wrapped as it will be drawn: DT_EDITCONTROL breaks a word wider than a line.
SIZE MeasureText(HWND dialog, HFONT font, const std::wstring& text, int workAreaWidth) {
    // Measures in two passes: first the unwrapped width, then the height at the chosen width. On a
    // 1920-wide work area the wrap width is 1152, so a natural width of 400 stays 400, while 1500
    // becomes 1152 and the height grows instead.
    HDC dc = GetDC(dialog);
    // The label's own font must be selected, or the measured size will not match the drawn text.
    // The old object is put back before the DC is released.
    HGDIOBJ old = SelectObject(dc, font);
    const UINT format = DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS;
    RECT natural{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &natural, format);
    // Bottom 0 is fine here, because DT_CALCRECT extends it to the height the wrapped text needs.
    RECT wrapped{0, 0, MessageTextWidth(natural.right, workAreaWidth), 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &wrapped,
              format | DT_WORDBREAK | DT_EDITCONTROL);
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
    return {wrapped.right - wrapped.left, wrapped.bottom - wrapped.top};
}

HWND MakeButton(HWND dialog, int id, const wchar_t* caption, bool isDefault, HFONT font) {
    HWND button = CreateWindowExW(
        0, L"BUTTON", caption,
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), 0, 0,
        0, 0, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return button;
}

void Build(HWND dialog, DialogContent& content) {
    const int dpi = WindowDpi(dialog);
    content.font = MessageFontForDpi(dpi);
    SetWindowTextW(dialog, content.title.c_str());

    const RECT work = WorkAreaOf(GetParent(dialog) != nullptr ? GetParent(dialog) : dialog);
    const SIZE text = MeasureText(dialog, content.font, content.text, work.right - work.left);
    MessageMeasures measures;
    measures.dpi = dpi;
    measures.textWidth = text.cx;
    measures.textHeight = text.cy;
    // Only a question gets the icon and a second button; a plain message has one button and no
    // icon.
    measures.iconSize = content.question ? GetSystemMetricsForDpi(SM_CXICON, dpi) : 0;
    measures.buttonCount = content.question ? 2 : 1;
    const MessageDialogLayout layout = LayOutMessageDialog(measures);

    // SS_EDITCONTROL and SS_NOPREFIX match DT_EDITCONTROL and DT_NOPREFIX in MeasureText, so the
    // label breaks its lines exactly where the measurement did.
    HWND label = CreateWindowExW(
        0, L"STATIC", content.text.c_str(),
        WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, 0, 0, 0, 0, dialog,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextId)), nullptr, nullptr);
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(content.font), FALSE);
    MoveTo(label, layout.text);

    HWND focus = nullptr;
    if (content.question) {
        HWND icon = CreateWindowExW(
            0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, 0, 0, 0, 0, dialog,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIconId)), nullptr, nullptr);
        // The system's question icon at this DPI's size.
        auto* picture = static_cast<HICON>(LoadImageW(
            nullptr, IDI_QUESTION, IMAGE_ICON, layout.icon.width, layout.icon.height, LR_SHARED));
        // The LR_SHARED icon is never destroyed. If the sized load fails, the icon falls back to
        // the system size.
        if (picture == nullptr)
            picture = LoadIconW(nullptr, IDI_QUESTION);
        SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(picture), 0);
        MoveTo(icon, layout.icon);
        HWND yes = MakeButton(dialog, IDYES, L"Yes", !content.noIsDefault, content.font);
        HWND no = MakeButton(dialog, IDNO, L"No", content.noIsDefault, content.font);
        MoveTo(yes, layout.buttons[0]);
        MoveTo(no, layout.buttons[1]);
        // Tells the dialog manager which id Enter sends, matching the BS_DEFPUSHBUTTON style given
        // to that button.
        SendMessageW(dialog, DM_SETDEFID, content.noIsDefault ? IDNO : IDYES, 0);
        focus = content.noIsDefault ? no : yes;
    } else {
        HWND ok = MakeButton(dialog, IDOK, L"OK", true, content.font);
        MoveTo(ok, layout.buttons[0]);
        SendMessageW(dialog, DM_SETDEFID, IDOK, 0);
        focus = ok;
    }

    // Centred over the owner, kept inside the work area.
    const SIZE outer = OuterSize(dialog, layout.clientWidth, layout.clientHeight, dpi);
    RECT around = work;
    if (HWND owner = GetWindow(dialog, GW_OWNER); owner != nullptr && IsWindowVisible(owner))
        GetWindowRect(owner, &around);
    // Example: work area 0–1920, visible owner spanning 1700–1900, outer width 400. The centred
    // left is (1700+1900−400)/2 = 1600, and the clamp then pulls it back to 1920−400 = 1520.
    int left = (around.left + around.right - outer.cx) / 2;
    int top = (around.top + around.bottom - outer.cy) / 2;
    left = std::max<int>(work.left, std::min<int>(left, work.right - outer.cx));
    top = std::max<int>(work.top, std::min<int>(top, work.bottom - outer.cy));
    SetWindowPos(dialog, nullptr, left, top, outer.cx, outer.cy, SWP_NOZORDER);
    SetFocus(focus);
}

INT_PTR CALLBACK MessageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        auto* content = reinterpret_cast<DialogContent*>(lParam);
        // Stored before Build, so IDCANCEL and WM_DESTROY can find the content again. Returning
        // FALSE keeps the system from moving the focus that Build set.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        Build(dialog, *content);
        // The focus has been put on the default button.
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDYES:
        case IDNO:
        case IDOK:
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        case IDCANCEL: {
            // Escape and the close box.
            auto* content = reinterpret_cast<DialogContent*>(GetWindowLongPtrW(dialog, DWLP_USER));
            // A question ends with IDNO, so AskYesNo returns false; a plain message ends with
            // IDOK.
            EndDialog(dialog, content != nullptr && content->question ? IDNO : IDOK);
            return TRUE;
        }
        default:
            break;
        }
        break;
    case WM_CTLCOLORSTATIC:
        break;
    case WM_DESTROY:
        // Nulled after deletion, so the content never keeps a handle that has already been
        // deleted.
        if (auto* content = reinterpret_cast<DialogContent*>(GetWindowLongPtrW(dialog, DWLP_USER));
            content != nullptr && content->font != nullptr) {
            DeleteObject(content->font);
            content->font = nullptr;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

// WS_SYSMENU provides the close box, which arrives as IDCANCEL.
INT_PTR RunMessageDialog(HWND owner, DialogContent& content) {
    return RunModalDialog(owner,
                          DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFOREGROUND,
                          MessageDialogProc, reinterpret_cast<LPARAM>(&content));
}

} // namespace

bool AskYesNo(HWND owner, const std::wstring& question, bool noIsDefault) {
    DialogContent content;
    content.title = L"Confirm";
    content.text = WithCrLf(question);
    content.question = true;
    content.noIsDefault = noIsDefault;
    // Only IDYES counts as yes; any other result is a no.
    return RunMessageDialog(owner, content) == IDYES;
}

void ShowPlainMessage(HWND owner, const std::wstring& title, const std::wstring& text) {
    DialogContent content;
    content.title = title;
    content.text = WithCrLf(text);
    // The result is ignored, because every way of closing a plain message means the same.
    RunMessageDialog(owner, content);
}

} // namespace klx::win32
