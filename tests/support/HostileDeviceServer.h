#pragma once
// A device server that works against the updater, for tests and benchmarks: it listens on
// 127.0.0.1 only, on a port the kernel picks, and serves one connection after another in a thread
// of its own. It floods a Telnet subnegotiation, floods data, stalls, acknowledges other port
// settings than asked, or turns every client away as a device server whose port is taken does.
//
// It is bounded whatever the client does: it sends at most its byte budget in all, lives at most
// its lifetime and then ends by itself (its destructor ends it sooner).

#include "link/net/ComPortControl.h"
#include "link/net/TelnetCodec.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace klx::test {

enum class Hostility {
    FloodSubnegotiation, // IAC SB COM-PORT-OPTION, then escaped 0xFF without end
    FloodData,           // data without end
    Stall,               // takes everything, answers nothing
    OtherSettings,       // acknowledges other port settings than asked, then stalls
    RefuseAtOnce,        // "port already in use" and closes, as a device server whose port is held
};

class HostileDeviceServer {
public:
    // telnet: the server agrees to the Telnet options of an rfc2217:// client before it turns
    // hostile (a flood of subnegotiations is meant for an rfc2217:// client).
    HostileDeviceServer(Hostility hostility, bool telnet, uint64_t byteBudget = 256ull << 20,
                        int lifetimeMs = 30000)
        : hostility_(hostility), telnet_(telnet), budget_(byteBudget),
          end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetimeMs)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) < 0 ||
            ::listen(listener_, 4) < 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) < 0)
            throw std::runtime_error("hostile device server: cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }

    ~HostileDeviceServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    HostileDeviceServer(const HostileDeviceServer&) = delete;
    HostileDeviceServer& operator=(const HostileDeviceServer&) = delete;

    uint16_t Port() const { return port_; }
    std::string Url(const std::string& scheme) const {
        return scheme + "://127.0.0.1:" + std::to_string(port_);
    }
    uint64_t BytesSent() const { return sent_; }
    int Connections() const { return connections_; }

private:
    bool Over() const {
        return stop_ || sent_ >= budget_ || std::chrono::steady_clock::now() >= end_;
    }

    void Serve() {
        while (!Over()) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                continue;
            ++connections_;
            Play(fd);
            ::close(fd);
        }
    }

    // Sends bytes, taking what the client sends meanwhile; false when the client has gone or
    // the server's bounds are reached.
    bool Send(int fd, const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            if (Over())
                return false;
            pollfd p{fd, POLLIN | POLLOUT, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            if ((p.revents & POLLIN) && !Drain(fd))
                return false;
            if (p.revents & (POLLERR | POLLHUP))
                return false;
            if (p.revents & POLLOUT) {
                const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done,
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                    return false;
                if (n > 0) {
                    done += static_cast<size_t>(n);
                    sent_ += static_cast<uint64_t>(n);
                }
            }
        }
        return true;
    }

    // Takes what the client sent; false when it has closed.
    bool Drain(int fd, std::vector<uint8_t>* heard = nullptr) {
        uint8_t buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0)
                return false;
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK;
            if (heard && heard->size() < 4096)
                heard->insert(heard->end(), buffer, buffer + n);
        }
    }

    // Waits up to ms for the client's bytes, which are taken and dropped; false when it closed.
    bool Listen(int fd, int ms, std::vector<uint8_t>* heard = nullptr) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!Over() && std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0 && !Drain(fd, heard))
                return false;
        }
        return !Over();
    }

    // Waits (at most 2 s) until the client's set-up commands have come.
    bool HearSetUp(int fd) {
        const std::vector<uint8_t> setUp = comport::SetUpCommands(9600);
        std::vector<uint8_t> heard;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
        while (std::search(heard.begin(), heard.end(), setUp.begin(), setUp.end()) == heard.end()) {
            if (std::chrono::steady_clock::now() >= until || !Listen(fd, 20, &heard))
                return false;
        }
        return true;
    }

    // The client's opening requests, all agreed to.
    bool Agree(int fd) {
        using namespace telnet;
        return Send(fd, {kIac, kDo, kBinary, kIac, kWill, kBinary, kIac, kDo, kSuppressGoAhead,
                         kIac, kWill, kSuppressGoAhead, kIac, kDo, kComPortOption});
    }

    static std::vector<uint8_t> Ack(uint8_t command, std::vector<uint8_t> value) {
        value.insert(value.begin(), static_cast<uint8_t>(command + comport::kServerOffset));
        std::vector<uint8_t> out;
        telnet::AppendSubnegotiation(telnet::kComPortOption, value, out);
        return out;
    }

    void Play(int fd) {
        if (telnet_ && hostility_ != Hostility::RefuseAtOnce && !Agree(fd))
            return;
        switch (hostility_) {
        case Hostility::FloodSubnegotiation: {
            if (!Send(fd, {telnet::kIac, telnet::kSb, telnet::kComPortOption}))
                return;
            const std::vector<uint8_t> flood(64 * 1024, telnet::kIac);
            while (Send(fd, flood)) {
            }
            return;
        }
        case Hostility::FloodData: {
            // Data that is no answer: no frame checks out and no line starts with ':'.
            const std::vector<uint8_t> flood(64 * 1024, 0x55);
            while (Send(fd, flood)) {
            }
            return;
        }
        case Hostility::Stall:
            while (Listen(fd, 1000)) {
            }
            return;
        case Hostility::OtherSettings: {
            // The set-up commands come right after the agreement; each is acknowledged with
            // another value: 19200 baud, 7 data bits, even parity, 2 stop bits, DTR off, RTS on.
            if (telnet_ && !HearSetUp(fd))
                return;
            std::vector<uint8_t> acks;
            for (const auto& ack :
                 {Ack(comport::kSetBaudRate, {0, 0, 0x4B, 0x00}), Ack(comport::kSetDataSize, {7}),
                  Ack(comport::kSetParity, {3}), Ack(comport::kSetStopSize, {2}),
                  Ack(comport::kSetControl, {comport::kControlDtrOff}),
                  Ack(comport::kSetControl, {comport::kControlRtsOn})})
                acks.insert(acks.end(), ack.begin(), ack.end());
            if (telnet_ && !Send(fd, acks))
                return;
            while (Listen(fd, 1000)) {
            }
            return;
        }
        case Hostility::RefuseAtOnce: {
            std::vector<uint8_t> words;
            if (telnet_)
                words = {telnet::kIac, telnet::kWill, telnet::kSuppressGoAhead,
                         telnet::kIac, telnet::kDo,   telnet::kComPortOption};
            const std::string banner = "Port already in use\r\n";
            words.insert(words.end(), banner.begin(), banner.end());
            Send(fd, words);
            return;
        }
        }
    }

    const Hostility hostility_;
    const bool telnet_;
    const uint64_t budget_;
    const std::chrono::steady_clock::time_point end_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sent_{0};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

} // namespace klx::test
