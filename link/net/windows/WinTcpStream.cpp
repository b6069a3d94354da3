// The TCP connection of a network port on Windows (Winsock).

#include "link/PortError.h"
#include "link/net/NetError.h"
#include "link/net/TcpStream.h"
#include "link/windows/WinError.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>

namespace klx {

namespace {

std::error_code LastSocketError() {
    return WindowsError(static_cast<uint32_t>(::WSAGetLastError()));
}

int MsUntil(NetClock::time_point deadline) {
    const auto left = deadline - NetClock::now();
    if (left <= NetClock::duration::zero())
        return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Waits up to ms for the socket to become readable or writable (or to fail, for a connect).
int Wait(SOCKET s, bool write, int ms) {
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    return ::select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &limit);
}

// Winsock is counted per use: every stream holds it while it lives.
class WinsockUse {
public:
    WinsockUse() {
        WSADATA data;
        started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockUse() {
        if (started_)
            ::WSACleanup();
    }
    WinsockUse(const WinsockUse&) = delete;
    WinsockUse& operator=(const WinsockUse&) = delete;
    bool Started() const { return started_; }

private:
    bool started_ = false;
};

class WinTcpStream : public TcpStream {
public:
    WinTcpStream(std::unique_ptr<WinsockUse> winsock, SOCKET s)
        : winsock_(std::move(winsock)), socket_(s) {}
    ~WinTcpStream() override { ::closesocket(socket_); }

    std::error_code Send(const uint8_t* data, uint32_t count, NetClock::time_point deadline,
                         uint32_t& sent) override {
        sent = 0;
        while (sent < count) {
            const int n = ::send(socket_, reinterpret_cast<const char*>(data + sent),
                                 static_cast<int>(count - sent), 0);
            if (n > 0) {
                sent += static_cast<uint32_t>(n);
                continue;
            }
            if (::WSAGetLastError() != WSAEWOULDBLOCK)
                return LastSocketError();
            const int left = MsUntil(deadline);
            if (left == 0)
                return {};
            if (Wait(socket_, true, left) == SOCKET_ERROR)
                return LastSocketError();
        }
        return {};
    }

    std::error_code Receive(uint8_t* data, uint32_t max, int32_t waitMs, uint32_t& got) override {
        got = 0;
        if (max == 0)
            return {};
        const auto deadline = NetClock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            const int n = ::recv(socket_, reinterpret_cast<char*>(data), static_cast<int>(max), 0);
            if (n > 0) {
                got = static_cast<uint32_t>(n);
                return {};
            }
            if (n == 0)
                return PortError::HungUp;
            if (::WSAGetLastError() != WSAEWOULDBLOCK)
                return LastSocketError();
            const int left = MsUntil(deadline);
            if (left == 0)
                return {};
            if (Wait(socket_, false, left) == SOCKET_ERROR)
                return LastSocketError();
        }
    }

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
    std::unique_ptr<WinsockUse> winsock_;
    SOCKET socket_;
};

SOCKET ConnectOne(const SocketAddress& address, NetClock::time_point deadline,
                  const std::stop_token& stop, std::error_code& why) {
    sockaddr_storage storage{};
    std::memcpy(&storage, address.bytes.data(), std::min<size_t>(address.length, sizeof storage));
    const SOCKET s = ::socket(storage.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        why = LastSocketError();
        return INVALID_SOCKET;
    }
    auto fail = [&](std::error_code e) {
        why = e;
        ::closesocket(s);
        return INVALID_SOCKET;
    };
    u_long nonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0)
        return fail(LastSocketError());
    if (::connect(s, reinterpret_cast<const sockaddr*>(&storage),
                  static_cast<int>(address.length)) != 0) {
        if (::WSAGetLastError() != WSAEWOULDBLOCK)
            return fail(LastSocketError());
        for (;;) {
            if (stop.stop_requested())
                return fail(PortError::Cancelled);
            const int left = MsUntil(deadline);
            if (left == 0)
                return fail(NetError::ConnectTimedOut);
            const int r = Wait(s, true, std::min(left, int{kConnectCancelPollMs}));
            if (r == SOCKET_ERROR)
                return fail(LastSocketError());
            if (r > 0)
                break;
        }
        int error = 0;
        int size = sizeof error;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
            return fail(LastSocketError());
        if (error != 0)
            return fail(WindowsError(static_cast<uint32_t>(error)));
    }
    // Frames are small and answered one by one: Nagle's delay would add to every exchange.
    const BOOL on = TRUE;
    if (::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on) !=
        0)
        return fail(LastSocketError());
    return s;
}

} // namespace

std::unique_ptr<TcpStream> ConnectTcp(const std::vector<SocketAddress>& addresses,
                                      int32_t timeoutMs, std::stop_token stop,
                                      NetClock::duration& handshake, std::error_code& why) {
    auto winsock = std::make_unique<WinsockUse>();
    if (!winsock->Started()) {
        why = LastSocketError();
        return nullptr;
    }
    why = NetError::NameNotFound;
    const auto deadline = NetClock::now() + std::chrono::milliseconds(timeoutMs);
    for (const SocketAddress& address : addresses) {
        const auto start = NetClock::now();
        const SOCKET s = ConnectOne(address, deadline, stop, why);
        if (s != INVALID_SOCKET) {
            handshake = NetClock::now() - start;
            why.clear();
            return std::make_unique<WinTcpStream>(std::move(winsock), s);
        }
        if (why == PortError::Cancelled || why == NetError::ConnectTimedOut)
            break;
    }
    return nullptr;
}

} // namespace klx
