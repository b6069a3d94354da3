#pragma once
// The per-user switch of the technicians' internal mode: organization "Orvanta", application
// "Klx", value "intern" equal to the access value.

#include <cstdint>

namespace klx {

// The access value, a build setting (KLX_ACCESS_VALUE).
int32_t InternalModeAccessValue();

// True when the per-user value "intern" is an integer equal to the access value; a missing
// store, a missing value or one that is not an integer gives false.
bool IsInternalMode();

} // namespace klx
