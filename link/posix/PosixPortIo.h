#pragma once
// The serial port on POSIX systems. Every operating-system call goes through PosixCalls, so a
// test can make any single one of them fail or write short while the rest stay real.

#include "link/PortIo.h"
#include "link/posix/LowLatency.h"

#include <mutex>
#include <poll.h>
#include <set>
#include <sys/types.h>
#include <termios.h>

struct serial_struct;

namespace klx {

struct PosixCalls {
    int (*open)(const char* path, int flags);
    int (*close)(int fd);
    int (*flock)(int fd, int operation);
    int (*tcgetattr)(int fd, termios* settings);
    int (*tcsetattr)(int fd, int when, const termios* settings);
    // ioctl(fd, TIOCMBIS or TIOCMBIC, &bits)
    int (*modemBits)(int fd, unsigned long request, int bits);
    int (*tcflush)(int fd, int queue);
    int (*poll)(pollfd* fds, nfds_t count, int timeoutMs);
    ssize_t (*read)(int fd, void* data, size_t count);
    ssize_t (*write)(int fd, const void* data, size_t count);
    // ioctl(fd, TIOCOUTQ, count): bytes written but not yet sent
    int (*outQueue)(int fd, int* count);
    // ioctl(fd, TIOCGSERIAL or TIOCSSERIAL, info): the driver's settings, low latency among them
    int (*serialInfo)(int fd, unsigned long request, serial_struct* info);
};

// The calls of the running system.
const PosixCalls& RealPosixCalls();

// Extra time a write may take beyond 1 ms per byte before it reports what went out so far.
inline constexpr int32_t kWriteSlackMs = 100;
// A read of n bytes waits at most this plus n ms.
inline constexpr int32_t kReadConstantMs = 200;

class PosixPortIo : public PortIo {
public:
    explicit PosixPortIo(const PosixCalls& calls = RealPosixCalls()) : calls_(calls) {}

    PortHandle Open(const std::string& name, int32_t baud, std::error_code* why) override;
    void Close(PortHandle h) override;
    bool ClearErrors(PortHandle h) override;
    bool Purge(PortHandle h) override;
    bool Write(PortHandle h, const uint8_t* data, uint32_t count, uint32_t& written) override;
    bool Read(PortHandle h, uint8_t* data, uint32_t count, uint32_t& read) override;

private:
    void NoteOutputPending(int fd, bool pending);
    bool MayHaveOutputPending(int fd);

    PosixCalls calls_;
    // Ports whose last write ended with bytes still queued. Only those need the queue asked
    // before a purge; every other write waited until its bytes were out.
    std::mutex pendingMutex_;
    std::set<int> outputPending_;
    LowLatencyPorts lowLatency_;
};

// The device path of a port name: a name without "/" lives under /dev/.
std::string PortDevicePath(const std::string& name);

} // namespace klx
