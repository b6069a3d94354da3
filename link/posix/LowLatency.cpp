#include "link/posix/LowLatency.h"

#include "link/posix/PosixPortIo.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace klx {

bool RequestLowLatency(const PosixCalls& calls, int fd) {
    if (!calls.serialInfo)
        return false;
    serial_struct info{};
    if (calls.serialInfo(fd, TIOCGSERIAL, &info) != 0)
        return false;
    if (info.flags & ASYNC_LOW_LATENCY)
        return false;
    info.flags |= ASYNC_LOW_LATENCY;
    return calls.serialInfo(fd, TIOCSSERIAL, &info) == 0;
}

void RestoreLatency(const PosixCalls& calls, int fd) {
    // Read afresh rather than write back what was read at open: only our flag is ours to undo.
    serial_struct info{};
    if (!calls.serialInfo || calls.serialInfo(fd, TIOCGSERIAL, &info) != 0)
        return;
    info.flags &= ~ASYNC_LOW_LATENCY;
    calls.serialInfo(fd, TIOCSSERIAL, &info);
}

void LowLatencyPorts::Request(const PosixCalls& calls, int fd) {
    const bool changed = RequestLowLatency(calls, fd);
    std::lock_guard lock(mutex_);
    if (changed)
        changed_.insert(fd);
    else
        changed_.erase(fd);
}

void LowLatencyPorts::Restore(const PosixCalls& calls, int fd) {
    {
        std::lock_guard lock(mutex_);
        if (changed_.erase(fd) == 0)
            return;
    }
    RestoreLatency(calls, fd);
}

} // namespace klx
