// The system calls of a network port's TCP socket on Windows (Winsock).

#include "link/PortError.h"
#include "link/net/TcpStream.h"
#include "link/net/windows/Winsock.h"
#include "link/windows/WinError.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>

namespace klx {

// Works as on POSIX: a bounded copy into a zeroed sockaddr_storage, then numeric host and port. An
// IPv6 host is bracketed, and an unknown family or a failed getnameinfo gives "?".
std::string SocketAddressText(const SocketAddress& address) {
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    sockaddr_storage storage{};
    const size_t length = std::min<size_t>(address.length, sizeof storage);
    std::memcpy(&storage, address.bytes.data(), length);
    if ((storage.ss_family != AF_INET && storage.ss_family != AF_INET6) ||
        ::getnameinfo(reinterpret_cast<const sockaddr*>(&storage), static_cast<int>(length), host,
                      sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    return storage.ss_family == AF_INET6 ? "[" + std::string(host) + "]:" + service
                                         : std::string(host) + ":" + service;
}

namespace {

// WSAGetLastError is per thread and is overwritten by the next Winsock call, so this must run
// right after the failing call.
std::error_code LastSocketError() {
    return WindowsError(static_cast<uint32_t>(::WSAGetLastError()));
}

// Splits milliseconds for select. For example, 1500 ms gives 1 s and 500000 µs.
timeval Limit(int32_t ms) {
    return {ms / 1000, (ms % 1000) * 1000};
}

// Holds its own WinsockUse, so Winsock stays started for as long as the socket exists.
class WinTcpSocket : public TcpSocket {
public:
    WinTcpSocket(std::unique_ptr<WinsockUse> winsock, SOCKET s)
        : winsock_(std::move(winsock)), socket_(s) {}
    ~WinTcpSocket() override { ::closesocket(socket_); }

    SOCKET Handle() const { return socket_; }

    // select's first argument is ignored by Winsock. A zero timeout makes this a poll: false while
    // the connect is pending, true once it has succeeded or failed.
    bool ConnectEnded(std::error_code& why) override {
        why.clear();
        fd_set written;
        fd_set failed;
        FD_ZERO(&written);
        FD_ZERO(&failed);
        FD_SET(socket_, &written);
        FD_SET(socket_, &failed);
        timeval now{0, 0};
        // A connect that fails shows in the exception set on Windows, not as writable.
        const int r = ::select(0, nullptr, &written, &failed, &now);
        if (r == SOCKET_ERROR) {
            why = LastSocketError();
            return true;
        }
        if (r == 0)
            return false;
        // SO_ERROR carries the connect's result. When it reads 0 but the socket sits in the
        // exception set, the failure is still reported, as WSAECONNREFUSED.
        int error = 0;
        int size = sizeof error;
        if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) !=
            0)
            why = LastSocketError();
        else if (error != 0)
            why = WindowsError(static_cast<uint32_t>(error));
        else if (FD_ISSET(socket_, &failed))
            why = WindowsError(WSAECONNREFUSED);
        else if (const BOOL on = TRUE;
                 ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                              sizeof on) != 0)
            // Frames are small and answered one by one: Nagle's delay would add to every one.
            why = LastSocketError();
        return true;
    }

    // On WSAEWOULDBLOCK, sent stays 0 and no error is returned. The caller waits for writability
    // and retries.
    std::error_code SendSome(const uint8_t* data, uint32_t count, uint32_t& sent) override {
        sent = 0;
        const int n =
            ::send(socket_, reinterpret_cast<const char*>(data), static_cast<int>(count), 0);
        if (n > 0)
            sent = static_cast<uint32_t>(n);
        else if (::WSAGetLastError() != WSAEWOULDBLOCK)
            return LastSocketError();
        return {};
    }

    // A recv returning 0 is the peer's orderly shutdown, reported as HungUp. WSAEWOULDBLOCK means
    // nothing has arrived yet.
    std::error_code ReceiveSome(uint8_t* data, uint32_t max, uint32_t& got) override {
        got = 0;
        const int n = ::recv(socket_, reinterpret_cast<char*>(data), static_cast<int>(max), 0);
        if (n > 0)
            got = static_cast<uint32_t>(n);
        else if (n == 0)
            return PortError::HungUp;
        else if (::WSAGetLastError() != WSAEWOULDBLOCK)
            return LastSocketError();
        return {};
    }

    // The exception set lets a failed socket end the wait early. Readiness, failure and timeout
    // all return no error, and the caller finds out which by trying its send or receive.
    std::error_code Wait(bool toSend, int32_t ms) override {
        fd_set ready;
        fd_set failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(socket_, &ready);
        FD_SET(socket_, &failed);
        timeval limit = Limit(ms);
        if (::select(0, toSend ? nullptr : &ready, toSend ? &ready : nullptr, &failed, &limit) ==
            SOCKET_ERROR)
            return LastSocketError();
        return {};
    }

    // MSG_PEEK leaves the byte in the queue, so this only tells whether the peer has closed or
    // failed.
    std::error_code Check() override {
        char byte = 0;
        const int n = ::recv(socket_, &byte, 1, MSG_PEEK);
        if (n > 0)
            return {};
        if (n == 0)
            return PortError::HungUp;
        if (::WSAGetLastError() == WSAEWOULDBLOCK)
            return {};
        return LastSocketError();
    }

private:
    std::unique_ptr<WinsockUse> winsock_; // first in, last out: the socket closes before it
    SOCKET socket_;
};

} // namespace

// Each socket starts its own Winsock use first. Ownership moves into the socket at construction,
// so later error returns close the socket and then release Winsock, in that order.
std::unique_ptr<TcpSocket> BeginConnect(const SocketAddress& address, std::error_code& why) {
    why.clear();
    auto winsock = std::make_unique<WinsockUse>();
    if (winsock->Error()) {
        why = winsock->Error();
        return nullptr;
    }
    sockaddr_storage storage{};
    std::memcpy(&storage, address.bytes.data(), std::min<size_t>(address.length, sizeof storage));
    const SOCKET s = ::socket(storage.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        why = LastSocketError();
        return nullptr;
    }
    auto socket = std::make_unique<WinTcpSocket>(std::move(winsock), s);
    // Winsock sockets are created blocking, and the connect below must not wait, so non-blocking
    // mode is switched on first.
    u_long nonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        why = LastSocketError();
        return nullptr;
    }
    // WSAEWOULDBLOCK is Winsock's sign of a connect still in progress, and ConnectEnded reports
    // how it ends.
    if (::connect(s, reinterpret_cast<const sockaddr*>(&storage),
                  static_cast<int>(address.length)) != 0 &&
        ::WSAGetLastError() != WSAEWOULDBLOCK) {
        why = LastSocketError();
        return nullptr;
    }
    return socket;
}

// Each entry must be a WinTcpSocket made by BeginConnect. This only waits until ms pass or some
// socket becomes writable or fails. The sets are not read afterwards: each socket is asked through
// ConnectEnded.
std::error_code WaitForConnects(const std::vector<TcpSocket*>& connecting, int32_t ms) {
    fd_set written;
    fd_set failed;
    FD_ZERO(&written);
    FD_ZERO(&failed);
    // An fd_set holds FD_SETSIZE sockets; a name has never that many addresses, and the ones
    // beyond are still asked by ConnectEnded.
    for (size_t i = 0; i < connecting.size() && i < FD_SETSIZE; ++i) {
        const SOCKET s = static_cast<WinTcpSocket*>(connecting[i])->Handle();
        FD_SET(s, &written);
        FD_SET(s, &failed);
    }
    // select may change the timeval, so it is built fresh for each call.
    timeval limit = Limit(ms);
    if (::select(0, nullptr, &written, &failed, &limit) == SOCKET_ERROR)
        return LastSocketError();
    return {};
}

} // namespace klx
