#include "app/FileSizeSignal.h"

namespace klx {

// Windows has no file-size signal: a write past a quota fails with its reason.
void IgnoreFileSizeSignal() {}

} // namespace klx
