#include "link/posix/LowLatency.h"

#include "link/posix/PosixSerialPort.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

// The low-latency flag of Linux serial drivers (ASYNC_LOW_LATENCY through TIOCGSERIAL and
// TIOCSSERIAL).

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

} // namespace klx
