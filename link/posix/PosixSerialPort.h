#pragma once
// The serial port on POSIX systems. Every operating-system call goes through PosixCalls, so a
// test can make any single one of them fail or write short while the rest stay real.

#include "link/Port.h"
#include "link/posix/LowLatency.h"

#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>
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
    int (*fstat)(int fd, struct stat* info);
    // ioctl(fd, TIOCINQ, count): bytes received and not yet read
    int (*inQueue)(int fd, int* count);
    int (*stat)(const char* path, struct stat* info);
    // ioctl(fd, TIOCGSID, session): the session whose controlling terminal fd is
    int (*terminalSession)(int fd, pid_t* session);
};

// The calls of the running system.
const PosixCalls& RealPosixCalls();

// One open serial port of a POSIX system.
class PosixSerialPort : public Port {
public:
    // Opens and configures the port named; null with why set on failure. This program's own
    // terminal is refused before anything is written to it. The line settings found at open are
    // put back when the port closes, whatever became of the run.
    // events receives its line settings, modem lines and purges.
    static std::unique_ptr<PosixSerialPort> Open(const std::string& name, int32_t baud,
                                                 std::error_code& why,
                                                 const PosixCalls& calls = RealPosixCalls(),
                                                 const PortEvents& events = {});
    ~PosixSerialPort() override;

    std::error_code ClearErrors() override;
    std::error_code Purge() override;
    std::error_code Write(const uint8_t* data, uint32_t count, uint32_t& written) override;
    std::error_code Read(uint8_t* data, uint32_t count, uint32_t& read) override;

    int Descriptor() const { return fd_; }

private:
    PosixSerialPort(const PosixCalls& calls, int fd, const termios& found, const PortEvents& events)
        : calls_(calls), fd_(fd), found_(found), events_(events) {}

    PosixCalls calls_;
    int fd_;
    // The line settings as the port was found.
    termios found_;
    PortEvents events_;
    // The last write ended with bytes still queued. Only then the queue is asked before a purge;
    // every other write waited until its bytes were out.
    bool outputPending_ = false;
    LowLatencySetting lowLatency_;
};

// The device path of a port name: a name without "/" lives under /dev/.
std::string PortDevicePath(const std::string& name);

} // namespace klx
