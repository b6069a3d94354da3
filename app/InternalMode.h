#pragma once
// The per-user switch of the technicians' internal mode: the value "intern" of the user settings
// equal to the access value.

#include "app/UserSettings.h"

#include <cstdint>
#include <string>

namespace klx {

// The access value, a build setting (KLX_ACCESS_VALUE).
int32_t InternalModeAccessValue();

// True when "intern" is an integer equal to the access value; a missing store, a missing value
// or one that is not an integer gives false.
bool IsInternalMode(const UserSettings& settings);
// The same for the user running the program.
bool IsInternalMode();

// The technician's trace of the window's updates: the user setting "traceFile", a file path,
// taken only in the internal mode; empty otherwise.
std::string TraceFileSetting(const UserSettings& settings);
// The same for the user running the program.
std::string TraceFileSetting();

} // namespace klx
