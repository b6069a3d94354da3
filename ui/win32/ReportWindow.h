#pragma once
// The report: one timestamped line per step of the current run, in a window of its own docked
// under the main window and shown to internal users only. It has no close box: it goes with the
// main window.

#include "ui/win32/WindowBasics.h"

#include <windows.h>

#include <string>

namespace klx::win32 {

class ReportWindow {
public:
    ReportWindow() = default;
    ~ReportWindow();
    ReportWindow(const ReportWindow&) = delete;
    ReportWindow& operator=(const ReportWindow&) = delete;

    static void RegisterType(HINSTANCE instance);
    // The wait cursor over the report too while a run goes.
    void SetBusyCursor(bool busy) { busyCursor_ = busy; }

    // Owned by mainWindow (above it, minimised with it), as wide as it and placed under it.
    void Create(HWND mainWindow, bool shown);
    // Puts the report's top left corner at the main window's bottom left corner.
    void DockUnder(HWND mainWindow);

    // The line, stamped with the time of day; shown within 100 ms.
    void Add(const std::string& line);
    // Shows the lines not shown yet.
    void Flush();
    void Clear();
    void Hide();

    HWND Handle() const { return window_; }

private:
    template <typename Owner>
    friend LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void ApplyDpi(int dpi);

    HWND window_ = nullptr;
    HWND text_ = nullptr;
    HFONT font_ = nullptr;
    bool busyCursor_ = false;
    std::wstring pending_;
    bool flushDue_ = false;
};

} // namespace klx::win32
