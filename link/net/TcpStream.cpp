// The deadline loops of a TCP stream and the connect over several addresses, the same on every
// system; the system calls are TcpSocket's.

#include "link/net/TcpStream.h"

#include "link/Deadline.h"
#include "link/PortError.h"
#include "link/net/NetError.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

namespace klx {

namespace {

// The deadline loops over a non-blocking socket: each call first takes what the system gives at
// once, and waits on the socket only when it gave nothing.
class SocketStream : public TcpStream {
public:
    explicit SocketStream(std::unique_ptr<TcpSocket> socket) : socket_(std::move(socket)) {}

    std::error_code Send(const uint8_t* data, uint32_t count, NetClock::time_point deadline,
                         uint32_t& sent) override {
        sent = 0;
        // The deadline is looked at only when the system takes nothing, so a send the system keeps
        // accepting finishes even past it. Once the deadline has passed, Send returns no error,
        // and sent tells how far it got.
        while (sent < count) {
            uint32_t taken = 0;
            if (const std::error_code e = socket_->SendSome(data + sent, count - sent, taken))
                return e;
            sent += taken;
            if (taken > 0)
                continue;
            const int32_t left = MsLeft(deadline);
            if (left == 0)
                return {};
            if (const std::error_code e = socket_->Wait(true, left))
                return e;
        }
        return {};
    }

    std::error_code Receive(uint8_t* data, uint32_t max, int32_t waitMs, uint32_t& got) override {
        got = 0;
        if (max == 0)
            return {};
        // A negative wait counts as 0. The socket is read once before any wait, so a wait of 0
        // still takes what has already arrived.
        const auto deadline = NetClock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
        for (;;) {
            // Returns with the first bytes that come rather than waiting for max of them.
            if (const std::error_code e = socket_->ReceiveSome(data, max, got); e || got > 0)
                return e;
            const int32_t left = MsLeft(deadline);
            if (left == 0)
                return {};
            if (const std::error_code e = socket_->Wait(false, left))
                return e;
        }
    }

    std::error_code Check() override { return socket_->Check(); }

private:
    std::unique_ptr<TcpSocket> socket_;
};

uint16_t FamilyOf(const SocketAddress& address) {
    // Every system's socket address begins with its family in these two bytes; only whether
    // two are alike matters here, not which family it is.
    uint16_t family = 0;
    std::memcpy(&family, address.bytes.data(), sizeof family);
    return family;
}

struct Attempt {
    std::unique_ptr<TcpSocket> socket;
    // When this connect began; the winner's handshake is measured from here.
    NetClock::time_point started;
    size_t index = 0; // in the order tried
};

} // namespace

std::unique_ptr<TcpStream> MakeTcpStream(std::unique_ptr<TcpSocket> socket) {
    return std::make_unique<SocketStream>(std::move(socket));
}

std::vector<SocketAddress> InterleaveFamilies(const std::vector<SocketAddress>& addresses) {
    // families keeps each family in the order it was first seen, and each round takes them in that
    // order. Example: A1 A2 A3 B1 becomes A1 B1 A2 A3.
    std::vector<uint16_t> families;
    std::map<uint16_t, std::deque<SocketAddress>> byFamily;
    for (const SocketAddress& address : addresses) {
        const uint16_t family = FamilyOf(address);
        if (byFamily.find(family) == byFamily.end())
            families.push_back(family);
        byFamily[family].push_back(address);
    }
    std::vector<SocketAddress> ordered;
    ordered.reserve(addresses.size());
    // Each round takes one address from each family that still has some. The loop ends because
    // every address was queued exactly once.
    while (ordered.size() < addresses.size())
        for (const uint16_t family : families) {
            auto& queue = byFamily[family];
            if (!queue.empty()) {
                ordered.push_back(queue.front());
                queue.pop_front();
            }
        }
    return ordered;
}

std::unique_ptr<TcpStream> ConnectTcp(const std::vector<SocketAddress>& addresses,
                                      int32_t timeoutMs, std::stop_token stop,
                                      NetClock::duration& handshake, std::error_code& why,
                                      SocketAddress* connected) {
    // This stays the answer for an empty list: no attempt starts and the loop returns on its first
    // pass.
    why = NetError::NameNotFound;
    const std::vector<SocketAddress> order = InterleaveFamilies(addresses);
    const auto deadline = NetClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::vector<Attempt> attempts;
    size_t next = 0;
    auto nextStart = NetClock::now();
    for (;;) {
        if (stop.stop_requested()) {
            why = PortError::Cancelled;
            return nullptr;
        }
        const auto now = NetClock::now();
        // Start the next address when its turn has come, or at once when nothing is under way.
        if (next < order.size() && (now >= nextStart || attempts.empty())) {
            std::error_code failed;
            const size_t index = next++;
            if (auto socket = BeginConnect(order[index], failed)) {
                attempts.push_back({std::move(socket), now, index});
                nextStart = now + std::chrono::milliseconds(kConnectStaggerMs);
            } else {
                why = failed;
                // An address that could not even begin gives its turn to the next one at once.
                nextStart = now;
            }
            // Only one address starts per pass; continue goes back to the cancel check before
            // another start or any wait.
            continue;
        }
        // Reached only when no address is left to start and none is connecting.
        if (attempts.empty())
            return nullptr; // every address failed: why is the last one's reason
        const int32_t left = MsLeft(deadline);
        if (left == 0) {
            why = NetError::ConnectTimedOut;
            return nullptr;
        }
        // The wait also ends when the next start is due. So with three addresses and the first
        // silent, the second starts at 250 ms and the third at 500 ms.
        int32_t wait = std::min(left, kConnectCancelPollMs);
        if (next < order.size())
            wait = std::min(wait, MsLeft(nextStart));
        std::vector<TcpSocket*> connecting;
        for (const Attempt& a : attempts)
            connecting.push_back(a.socket.get());
        // An error from the wait itself ends the whole connect, whatever attempts are still under
        // way.
        if (const std::error_code e = WaitForConnects(connecting, wait)) {
            why = e;
            return nullptr;
        }
        for (auto a = attempts.begin(); a != attempts.end();) {
            std::error_code result;
            if (!a->socket->ConnectEnded(result)) {
                ++a;
                continue;
            }
            if (!result) {
                // The other attempts' sockets are released when attempts goes out of scope on
                // return.
                handshake = NetClock::now() - a->started;
                if (connected)
                    *connected = order[a->index];
                why.clear();
                return MakeTcpStream(std::move(a->socket));
            }
            // A refusal moves the next address up: there is nothing to wait for here.
            why = result;
            a = attempts.erase(a);
            nextStart = NetClock::now();
        }
    }
}

} // namespace klx
