// The system calls of a network port's TCP socket on POSIX systems.

#include "link/PortError.h"
#include "link/net/TcpStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace klx {

// Copies at most sizeof storage bytes into a zeroed sockaddr_storage and formats host and port as
// numbers, never through a name server. An IPv6 host is bracketed so its colons stay apart from
// the port ("[host]:port"). Any other family, or a getnameinfo failure, gives "?".
std::string SocketAddressText(const SocketAddress& address) {
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    sockaddr_storage storage{};
    const size_t length = std::min<size_t>(address.length, sizeof storage);
    std::memcpy(&storage, address.bytes.data(), length);
    if ((storage.ss_family != AF_INET && storage.ss_family != AF_INET6) ||
        ::getnameinfo(reinterpret_cast<const sockaddr*>(&storage), static_cast<socklen_t>(length),
                      host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    return storage.ss_family == AF_INET6 ? "[" + std::string(host) + "]:" + service
                                         : std::string(host) + ":" + service;
}

namespace {

// errno is read here, so this must be called before any other system call can overwrite it.
std::error_code LastError() {
    return {errno, std::system_category()};
}

// EINTR counts with the would-block codes: an interrupted call reports nothing done and no error,
// and the caller simply tries again.
bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

class PosixTcpSocket : public TcpSocket {
public:
    explicit PosixTcpSocket(int fd) : fd_(fd) {}
    ~PosixTcpSocket() override { ::close(fd_); }

    int Descriptor() const { return fd_; }

    // Polls with a zero timeout, so it never waits. False means the connect is still under way,
    // including when poll was interrupted. True with why clear means connected and TCP_NODELAY
    // set; true with why set means the connect or that setting failed.
    bool ConnectEnded(std::error_code& why) override {
        why.clear();
        pollfd p{fd_, POLLOUT, 0};
        const int r = ::poll(&p, 1, 0);
        if (r < 0 && errno != EINTR) {
            why = LastError();
            return true;
        }
        if (r <= 0)
            return false;
        // Once the socket is writable, SO_ERROR holds the connect's own result.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) < 0)
            why = LastError();
        else if (error != 0)
            why = {error, std::system_category()};
        else if (const int on = 1; ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) < 0)
            // Frames are small and answered one by one: Nagle's delay would add to every one.
            why = LastError();
        return true;
    }

    // A would-block or interrupted send returns no error with sent left at 0, and the caller waits
    // and retries.
    std::error_code SendSome(const uint8_t* data, uint32_t count, uint32_t& sent) override {
        sent = 0;
        // A peer that has gone must come back as an error code, not as SIGPIPE.
        const ssize_t n = ::send(fd_, data, count, MSG_NOSIGNAL);
        if (n > 0)
            sent = static_cast<uint32_t>(n);
        else if (n < 0 && !WouldBlock(errno))
            return LastError(); // EPIPE, ECONNRESET: the system's words for a dropped peer
        return {};
    }

    // recv returning 0 is the peer's orderly shutdown, reported as HungUp. A would-block leaves
    // got at 0 with no error.
    std::error_code ReceiveSome(uint8_t* data, uint32_t max, uint32_t& got) override {
        got = 0;
        const ssize_t n = ::recv(fd_, data, max, 0);
        if (n > 0)
            got = static_cast<uint32_t>(n);
        else if (n == 0)
            return PortError::HungUp;
        else if (!WouldBlock(errno))
            return LastError();
        return {};
    }

    // What poll found is not examined: readiness, timeout and EINTR all return no error, and the
    // caller learns the state from its next send or receive.
    std::error_code Wait(bool toSend, int32_t ms) override {
        pollfd p{fd_, static_cast<short>(toSend ? POLLOUT : POLLIN), 0};
        if (::poll(&p, 1, ms) < 0 && errno != EINTR)
            return LastError();
        return {};
    }

    // Peeks at one byte without taking it, so data still waiting to be read stays there. The call
    // only tells a closed or failed peer from a live one.
    std::error_code Check() override {
        uint8_t byte = 0;
        const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK);
        if (n > 0)
            return {};
        if (n == 0)
            return PortError::HungUp;
        if (WouldBlock(errno))
            return {};
        return LastError();
    }

private:
    int fd_;
};

} // namespace

// The socket is non-blocking and close-on-exec from the start. It is owned by the unique_ptr from
// here on, so every error return closes the descriptor.
std::unique_ptr<TcpSocket> BeginConnect(const SocketAddress& address, std::error_code& why) {
    why.clear();
    sockaddr_storage storage{};
    std::memcpy(&storage, address.bytes.data(), std::min<size_t>(address.length, sizeof storage));
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = LastError();
        return nullptr;
    }
    auto socket = std::make_unique<PosixTcpSocket>(fd);
    // EINPROGRESS, or EINTR, means the connect goes on in the background, and ConnectEnded reports
    // how it ends.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage),
                  static_cast<socklen_t>(address.length)) < 0 &&
        errno != EINPROGRESS && errno != EINTR) {
        why = LastError();
        return nullptr;
    }
    // A connect that ended at once (loopback) is seen as ended by the first ConnectEnded.
    return socket;
}

// Every entry must be a PosixTcpSocket made by BeginConnect, because of the static_cast. This only
// waits until one of them becomes writable or ms pass. Which one ended is asked afterwards through
// ConnectEnded.
std::error_code WaitForConnects(const std::vector<TcpSocket*>& connecting, int32_t ms) {
    std::vector<pollfd> fds;
    fds.reserve(connecting.size());
    for (TcpSocket* socket : connecting)
        fds.push_back({static_cast<PosixTcpSocket*>(socket)->Descriptor(), POLLOUT, 0});
    if (::poll(fds.data(), fds.size(), ms) < 0 && errno != EINTR)
        return LastError();
    return {};
}

} // namespace klx
