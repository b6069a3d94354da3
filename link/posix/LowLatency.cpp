/*
 * Remembers whether Request changed the driver's latency, so Restore undoes only that change, and
 * only once until Request runs again.
 */
#include "link/posix/LowLatency.h"

namespace klx {

void LowLatencySetting::Request(const PosixCalls& calls, int fd) {
    changed_ = RequestLowLatency(calls, fd);
}

void LowLatencySetting::Restore(const PosixCalls& calls, int fd) {
    if (!changed_)
        return;
    changed_ = false;
    RestoreLatency(calls, fd);
}

} // namespace klx
