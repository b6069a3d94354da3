#pragma once
// TCP ports on the loopback address for tests that start servers: a port nobody listens on, and
// whether a server listens on one yet. Only 127.0.0.1 is ever used, never a name.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace klx::test {

// A port on 127.0.0.1 that the system just handed out and nobody listens on: bound to port 0,
// read back and closed. Another program may take it meanwhile; callers that start a server on it
// check that the server came up (WaitForListener) and pick again otherwise.
inline int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("bind to a loopback port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// Whether a socket listens on 127.0.0.1:port, read from the kernel's table instead of connecting:
// a probing connection would reach the server as a client (a device server opens its serial port
// for it).
inline bool IsListeningOnLoopback(int port) {
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::string line;
    std::getline(table, line); // heading
    while (std::getline(table, line)) {
        char local[64] = {}, remote[64] = {};
        unsigned state = 0;
        if (std::sscanf(line.c_str(), " %*d: %63s %63s %x", local, remote, &state) == 3 &&
            wanted == std::string(local) && state == 0x0A)
            return true;
    }
    return false;
}

inline bool WaitForListener(int port, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!IsListeningOnLoopback(port)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace klx::test
