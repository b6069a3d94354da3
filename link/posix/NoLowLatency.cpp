#include "link/posix/LowLatency.h"

// Systems whose serial drivers have no latency setting of their own: nothing to ask for, nothing
// to put back.

namespace klx {

bool RequestLowLatency(const PosixCalls&, int) {
    return false;
}

void RestoreLatency(const PosixCalls&, int) {}

} // namespace klx
