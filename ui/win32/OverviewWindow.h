#pragma once
// The overview: one row per firmware image the program can program, the loaded file first when
// it is the selected one; a modal window beside the main window, as tall as it, as wide as its
// columns.

#include "firmware/Catalogue.h"

#include <windows.h>

#include <cstdint>

namespace klx::win32 {

void ShowOverviewWindow(HWND mainWindow, const Catalogue& catalogue, int32_t selectedSlot);

} // namespace klx::win32
