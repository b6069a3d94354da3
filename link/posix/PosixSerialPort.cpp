#include "link/posix/PosixSerialPort.h"

#include "link/Deadline.h"
#include "link/PortError.h"
#include "link/PortFactory.h"
#include "link/posix/OwnTerminal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace klx {

namespace {

using SteadyClock = std::chrono::steady_clock;

int RealOpen(const char* path, int flags) {
    return ::open(path, flags);
}
int RealModemBits(int fd, unsigned long request, int bits) {
    return ::ioctl(fd, request, &bits);
}
int RealOutQueue(int fd, int* count) {
    return ::ioctl(fd, TIOCOUTQ, count);
}
int RealInQueue(int fd, int* count) {
    return ::ioctl(fd, TIOCINQ, count);
}
int RealSerialInfo(int fd, unsigned long request, serial_struct* info) {
    return ::ioctl(fd, request, info);
}
int RealStat(const char* path, struct stat* info) {
    return ::stat(path, info);
}
int RealTerminalSession(int fd, pid_t* session) {
    return ::ioctl(fd, TIOCGSID, session);
}

bool BaudToSpeed(int32_t baud, speed_t& speed) {
    struct Rate {
        int32_t baud;
        speed_t speed;
    };
    static constexpr Rate rates[] = {
        {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
        {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
        {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const auto& r : rates)
        if (r.baud == baud) {
            speed = r.speed;
            return true;
        }
    return false;
}

bool IsGone(short revents) {
    return revents & (POLLHUP | POLLERR | POLLNVAL);
}

// The reason of the call that just failed; a call that fails without one has lost its device.
std::error_code LastError() {
    if (errno == 0)
        return PortError::HungUp;
    return {errno, std::generic_category()};
}

} // namespace

const PosixCalls& RealPosixCalls() {
    static const PosixCalls calls{
        RealOpen,    ::close,       ::flock,      ::tcgetattr,
        ::tcsetattr, RealModemBits, ::tcflush,    ::poll,
        ::read,      ::write,       RealOutQueue, RealSerialInfo,
        ::fstat,     RealInQueue,   RealStat,     RealTerminalSession,
    };
    return calls;
}

std::string PortDevicePath(const std::string& name) {
    return name.find('/') == std::string::npos ? "/dev/" + name : name;
}

std::unique_ptr<PosixSerialPort> PosixSerialPort::Open(const std::string& name, int32_t baud,
                                                       std::error_code& why,
                                                       const PosixCalls& calls,
                                                       const PortEvents& events) {
    int fd = -1;
    auto failWith = [&](std::error_code error) {
        if (fd >= 0)
            calls.close(fd);
        why = error;
        return nullptr;
    };
    auto fail = [&](int error) {
        return failWith(error != 0 ? std::error_code(error, std::generic_category())
                                   : std::make_error_code(std::errc::io_error));
    };
    why.clear();

    speed_t speed;
    if (!BaudToSpeed(baud, speed))
        return fail(EINVAL);
    if (name.empty())
        return fail(ENOENT);

    const std::string path = PortDevicePath(name);
    // Only a character device can be a serial port: anything else is refused unopened, so that
    // a FIFO or a directory is never opened at all. This program's own terminal is refused by
    // its number before the open, which /dev/tty without a terminal would fail with a reason
    // that sends the user to the adapter.
    struct stat info {};
    if (calls.stat(path.c_str(), &info) == 0) {
        if (!S_ISCHR(info.st_mode))
            return failWith(PortError::NotSerialPort);
        if (IsOwnTerminalDevice(info.st_rdev))
            return failWith(PortError::OwnTerminal);
    }

    fd = calls.open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    // The name may lead elsewhere by now; what counts is what was opened. A regular file, a
    // FIFO or /dev/null opens as well as a port does; the terminal settings are what only a
    // serial port (or a pseudo-terminal) has.
    if (calls.fstat(fd, &info) != 0)
        return fail(errno);
    if (!S_ISCHR(info.st_mode))
        return failWith(PortError::NotSerialPort);
    // The terminal of this program's session, also when none of its standard streams is on it.
    pid_t session = 0;
    if (IsOwnTerminalDevice(info.st_rdev) ||
        (calls.terminalSession(fd, &session) == 0 && session == ::getsid(0)))
        return failWith(PortError::OwnTerminal);
    // The lock belongs to this open file description, so a second open of the same port by
    // anyone who also locks it fails, root included.
    if (calls.flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? EBUSY : errno);

    termios t{};
    if (calls.tcgetattr(fd, &t) != 0)
        return errno == ENOTTY ? failWith(PortError::NotSerialPort) : fail(errno);
    const termios found = t;
    // From here on a failure leaves the line as it was found.
    auto failSet = [&](int error) {
        calls.tcsetattr(fd, TCSANOW, &found);
        return fail(error);
    };
    // Raw 8N1: no parity, no flow control, no character processing in either direction, so
    // every byte value (zero included) passes unchanged. CLOCAL keeps a missing carrier from
    // blocking or hanging up the line.
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag = CS8 | CREAD | CLOCAL | HUPCL;
    for (auto& c : t.c_cc)
        c = 0;
    // With VMIN 0 a non-blocking read of an empty queue returns 0, which would look like a
    // device that has gone away.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0)
        return fail(EINVAL);
    // A refusal may still have changed some of the settings.
    if (calls.tcsetattr(fd, TCSANOW, &t) != 0)
        return failSet(errno);
    events.Report(LineSettingsEvent{baud, 8, 'N', 1});

    // A pseudo-terminal has no modem lines and refuses these requests; that is no reason to
    // refuse the port.
    bool modemLines = true;
    auto modemOk = [&](unsigned long request, int bits) {
        if (calls.modemBits(fd, request, bits) == 0)
            return true;
        modemLines = false;
        return errno == ENOTTY || errno == EINVAL;
    };
    if (!modemOk(TIOCMBIS, TIOCM_DTR))
        return failSet(errno);
    if (!modemOk(TIOCMBIC, TIOCM_RTS))
        return failSet(errno);
    events.Report(ModemLinesEvent{true, false, modemLines});
    std::unique_ptr<PosixSerialPort> port(new PosixSerialPort(calls, fd, found, events));
    port->lowLatency_.Request(calls, fd);
    return port;
}

PosixSerialPort::~PosixSerialPort() {
    lowLatency_.Restore(calls_, fd_);
    // The next program on this line (a terminal program, a getty, a shell on a console port)
    // finds it as it was, after a failed run as much as after a good one. At once: the last
    // write has waited for its bytes, and a line that has stalled must not hold the close.
    calls_.tcsetattr(fd_, TCSANOW, &found_);
    calls_.close(fd_);
}

std::error_code PosixSerialPort::ClearErrors() {
    // Nothing to clear on this system; what matters is whether the device is still there. A
    // hung-up tty (adapter unplugged, far end of a pseudo-terminal closed) reports POLLHUP or
    // POLLERR even when no event is asked for.
    pollfd p{fd_, 0, 0};
    int r;
    do {
        r = calls_.poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return LastError();
    if (IsGone(p.revents))
        return PortError::HungUp;
    return {};
}

std::error_code PosixSerialPort::Purge() {
    // Output still queued (a write that ran out of time) goes with the input. Output that has
    // left is not touched: on a pseudo-terminal an output flush also discards what the far end
    // has received but not yet read, so a frame sent completely just before (the bootloader
    // entry, 1 ms before the next identity query) would be lost.
    bool sent = true;
    if (outputPending_) {
        int pending = 0;
        sent = calls_.outQueue(fd_, &pending) == 0 && pending == 0;
    }
    // What the flush drops is counted only for a listener: one more call per exchange otherwise.
    int waiting = 0;
    const bool counted =
        events_.On() && calls_.inQueue && calls_.inQueue(fd_, &waiting) == 0 && waiting >= 0;
    if (calls_.tcflush(fd_, sent ? TCIFLUSH : TCIOFLUSH) != 0)
        return LastError();
    outputPending_ = false;
    events_.Report(PurgeEvent{counted ? waiting : kUnknownCount});
    return {};
}

std::error_code PosixSerialPort::Write(const uint8_t* data, uint32_t count, uint32_t& written) {
    written = 0;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(WriteDeadlineMs(count));
    // Until proven otherwise, bytes of this write may still wait in the output queue.
    outputPending_ = true;
    while (written < count) {
        ssize_t n = calls_.write(fd_, data + written, count - written);
        if (n > 0) {
            written += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return LastError();
        // The output queue is full: wait for room until the write's time is up, then report
        // what went out.
        int left = MsLeft(deadline);
        if (left == 0)
            return {};
        pollfd p{fd_, POLLOUT, 0};
        int r = calls_.poll(&p, 1, left);
        if (r < 0 && errno != EINTR)
            return LastError();
        if (r > 0 && IsGone(p.revents))
            return PortError::HungUp;
    }
    // Like the synchronous write of the original port, the write is done once its bytes have
    // gone out on the line, within its time: until then the purge of the next exchange would
    // still drop them.
    int pending = 0;
    bool known;
    while ((known = calls_.outQueue(fd_, &pending) == 0) && pending > 0 && MsLeft(deadline) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    outputPending_ = !known || pending > 0;
    return {};
}

std::error_code PosixSerialPort::Read(uint8_t* data, uint32_t count, uint32_t& read) {
    read = 0;
    if (count == 0)
        return {};
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(ReadDeadlineMs(count));
    for (;;) {
        // Poll first: a reply usually is not there yet right after the request went out, and
        // poll returns at once when it is.
        pollfd p{fd_, POLLIN, 0};
        int r = calls_.poll(&p, 1, MsLeft(deadline));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        if (r == 0) {
            if (MsLeft(deadline) == 0)
                return {}; // time is up: what arrived is the answer
            continue;
        }
        if (p.revents & POLLIN) {
            ssize_t n = calls_.read(fd_, data + read, count - read);
            if (n > 0) {
                read += static_cast<uint32_t>(n);
                if (read == count)
                    return {};
                continue;
            }
            if (n == 0)
                return PortError::HungUp; // readable but empty: the device has gone
            if (errno != EAGAIN && errno != EINTR)
                return LastError(); // EIO, ENODEV and the like
            continue;
        }
        if (IsGone(p.revents))
            return PortError::HungUp;
    }
}

std::string SystemPortPath(const std::string& name) {
    return PortDevicePath(name);
}

std::unique_ptr<Port> OpenSystemSerialPort(const std::string& name, int32_t baud,
                                           std::error_code& why, const PortEvents& events) {
    return PosixSerialPort::Open(name, baud, why, RealPosixCalls(), events);
}

} // namespace klx
