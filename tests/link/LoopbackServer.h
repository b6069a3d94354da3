#pragma once
// A device server's side of a network port for tests: a listening socket on 127.0.0.1 with a
// port the kernel picks, and the accepted connection with blocking calls bounded in time.

#include "link/net/Resolver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace klx::test {

class LoopbackConnection {
public:
    explicit LoopbackConnection(int fd = -1) : fd_(fd) {}
    LoopbackConnection(LoopbackConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    LoopbackConnection& operator=(LoopbackConnection&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~LoopbackConnection() { Close(); }

    bool IsOpen() const { return fd_ >= 0; }
    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Drops the connection with a reset rather than an orderly close.
    void Reset() {
        const linger hard{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        Close();
    }

    void Send(const std::vector<uint8_t>& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("loopback send failed");
            sent += static_cast<size_t>(n);
        }
    }

    // Up to count bytes, waiting at most waitMs for them all; fewer when the time is up or the
    // other end closed.
    std::vector<uint8_t> Receive(size_t count, int waitMs = 2000) {
        std::vector<uint8_t> bytes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (bytes.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            uint8_t buffer[512];
            const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
            if (n <= 0)
                break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }

private:
    int fd_;
};

class LoopbackServer {
public:
    explicit LoopbackServer(int backlog = 4) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) < 0 ||
            ::listen(fd_, backlog) < 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) < 0)
            throw std::runtime_error(std::string("loopback server: ") + std::strerror(errno));
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackServer() { Stop(); }

    uint16_t Port() const { return port_; }
    std::string Name(const std::string& scheme) const {
        return scheme + "://127.0.0.1:" + std::to_string(port_);
    }
    // Stops listening: a connect to the port is refused from now on.
    void Stop() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // The next connection; not open when none came within waitMs.
    LoopbackConnection Accept(int waitMs = 2000) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return LoopbackConnection();
        return LoopbackConnection(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// 127.0.0.1 with port, as a resolver would give it.
inline SocketAddress LoopbackAddress(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    SocketAddress out;
    std::memcpy(out.bytes.data(), &address, sizeof address);
    out.length = sizeof address;
    return out;
}

} // namespace klx::test
