// The TCP connection of a network port on POSIX systems.

#include "link/PortError.h"
#include "link/net/NetError.h"
#include "link/net/TcpStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace klx {

namespace {

std::error_code LastError() {
    return {errno, std::system_category()};
}

int MsUntil(NetClock::time_point deadline) {
    const auto left = deadline - NetClock::now();
    if (left <= NetClock::duration::zero())
        return 0;
    // Rounded up, so that poll never wakes early for nothing.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

class PosixTcpStream : public TcpStream {
public:
    explicit PosixTcpStream(int fd) : fd_(fd) {}
    ~PosixTcpStream() override { ::close(fd_); }

    std::error_code Send(const uint8_t* data, uint32_t count, NetClock::time_point deadline,
                         uint32_t& sent) override {
        sent = 0;
        while (sent < count) {
            // A peer that has gone must come back as an error code, not as SIGPIPE.
            const ssize_t n = ::send(fd_, data + sent, count - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<uint32_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return LastError(); // EPIPE, ECONNRESET: the system's words for a dropped peer
            const int left = MsUntil(deadline);
            if (left == 0)
                return {};
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, left) < 0 && errno != EINTR)
                return LastError();
        }
        return {};
    }

    std::error_code Receive(uint8_t* data, uint32_t max, int32_t waitMs, uint32_t& got) override {
        got = 0;
        if (max == 0)
            return {};
        const auto deadline = NetClock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            const ssize_t n = ::recv(fd_, data, max, 0);
            if (n > 0) {
                got = static_cast<uint32_t>(n);
                return {};
            }
            if (n == 0)
                return PortError::HungUp;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return LastError();
            const int left = MsUntil(deadline);
            if (left == 0)
                return {};
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, left) < 0 && errno != EINTR)
                return LastError();
        }
    }

    std::error_code Check() override {
        uint8_t byte = 0;
        const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK);
        if (n > 0)
            return {};
        if (n == 0)
            return PortError::HungUp;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return {};
        return LastError();
    }

private:
    int fd_;
};

// One address: a non-blocking connect, waited for in slices so that Cancel is seen.
int ConnectOne(const SocketAddress& address, NetClock::time_point deadline,
               const std::stop_token& stop, std::error_code& why) {
    sockaddr_storage storage{};
    std::memcpy(&storage, address.bytes.data(), std::min<size_t>(address.length, sizeof storage));
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = LastError();
        return -1;
    }
    auto fail = [&](std::error_code e) {
        why = e;
        ::close(fd);
        return -1;
    };
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage),
                  static_cast<socklen_t>(address.length)) < 0) {
        if (errno != EINPROGRESS && errno != EINTR)
            return fail(LastError());
        for (;;) {
            if (stop.stop_requested())
                return fail(PortError::Cancelled);
            const int left = MsUntil(deadline);
            if (left == 0)
                return fail(NetError::ConnectTimedOut);
            pollfd p{fd, POLLOUT, 0};
            const int r = ::poll(&p, 1, std::min(left, int{kConnectCancelPollMs}));
            if (r < 0 && errno != EINTR)
                return fail(LastError());
            if (r > 0)
                break;
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0)
            return fail(LastError());
        if (error != 0)
            return fail({error, std::system_category()});
    }
    // Frames are small and answered one by one: Nagle's delay would add to every exchange.
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) < 0)
        return fail(LastError());
    return fd;
}

} // namespace

std::unique_ptr<TcpStream> ConnectTcp(const std::vector<SocketAddress>& addresses,
                                      int32_t timeoutMs, std::stop_token stop,
                                      NetClock::duration& handshake, std::error_code& why) {
    why = NetError::NameNotFound;
    const auto deadline = NetClock::now() + std::chrono::milliseconds(timeoutMs);
    for (const SocketAddress& address : addresses) {
        const auto start = NetClock::now();
        const int fd = ConnectOne(address, deadline, stop, why);
        if (fd >= 0) {
            handshake = NetClock::now() - start;
            why.clear();
            return std::make_unique<PosixTcpStream>(fd);
        }
        if (why == PortError::Cancelled || why == NetError::ConnectTimedOut)
            break;
    }
    return nullptr;
}

} // namespace klx
