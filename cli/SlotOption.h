#pragma once
// --slot NAME=PORT of klx56-cli station: the one reading of app/, shared with the window.

#include "app/SlotOption.h"

namespace klx::cli {

using klx::ParseSlotOption;
using klx::SlotConflict;
using klx::StationSlot;

} // namespace klx::cli
