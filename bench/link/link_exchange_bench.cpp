// Cost of one command frame exchange and of one 139-character record line with its echo, through
// the link's exchange code and the system's port, next to a bare write/poll/read loop moving
// the same bytes over the same pseudo-terminal, measured in one run. A peer thread on the master
// side echoes everything at once, which is a valid answer to both (a command frame carries its
// own CRC, a record line its own checksum).
//
// Usage: link_bench [rounds] [exchanges per round]

#include "link/Clock.h"
#include "link/Link.h"
#include "link/posix/PosixSerialPort.h"
#include "protocol/HexRecord.h"
#include "tests/support/PtyPair.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// The system's port, keeping the descriptor it opened so that the bare loop can use the very
// same one. Every call on the port is the system port's own.
class DescriptorKeepingOpener : public klx::PortOpener {
public:
    std::unique_ptr<klx::Port> Open(const std::string& name, int32_t baud, std::stop_token,
                                    std::error_code& why) override {
        auto port = klx::PosixSerialPort::Open(name, baud, why);
        if (port)
            opened = port->Descriptor();
        return port;
    }

    int opened = -1;
};

// Echoes everything that arrives on the master side until stopped.
class EchoPeer {
public:
    explicit EchoPeer(int master) : master_(master), thread_([this] { Run(); }) {}
    ~EchoPeer() {
        stop_ = true;
        thread_.join();
    }

private:
    void Run() {
        uint8_t buf[512];
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
                continue;
            ssize_t n = ::read(master_, buf, sizeof buf);
            for (ssize_t off = 0; n > 0 && off < n;) {
                ssize_t w = ::write(master_, buf + off, static_cast<size_t>(n - off));
                if (w > 0)
                    off += w;
                else
                    ::poll(nullptr, 0, 1);
            }
        }
    }

    int master_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The same bytes without the link: write, then poll and read until all of the echo is back.
void BareExchange(int fd, const uint8_t* data, size_t count, uint8_t* echo) {
    size_t sent = 0;
    while (sent < count) {
        ssize_t w = ::write(fd, data + sent, count - sent);
        if (w > 0)
            sent += static_cast<size_t>(w);
        else
            ::poll(nullptr, 0, 1);
    }
    size_t got = 0;
    while (got < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            throw std::runtime_error("bare loop: no echo");
        ssize_t r = ::read(fd, echo + got, count - got);
        if (r > 0)
            got += static_cast<size_t>(r);
    }
}

std::string LongestRecord() {
    klx::HexCodec codec;
    codec.record[0] = 64;
    for (int i = 0; i < 64; ++i)
        codec.record[4 + i] = static_cast<uint8_t>(i * 37);
    codec.Encode();
    return codec.line;
}

// Median over rounds of the time per exchange, in microseconds.
double MedianMicros(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The quickest round: the cost with the least interference from other load on the machine.
double BestMicros(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

void Report(const char* what, const std::vector<double>& link, const std::vector<double>& bare) {
    const double ml = MedianMicros(link), mb = MedianMicros(bare);
    const double bl = BestMicros(link), bb = BestMicros(bare);
    std::printf("%-30s median: link %7.1f us  bare %7.1f us  ratio %.2f | best round: link %7.1f "
                "us  bare %7.1f us  ratio %.2f\n",
                what, ml, mb, ml / mb, bl, bb, bl / bb);
}

double TimePerExchange(int count, const std::function<void()>& exchange) {
    auto start = SteadyClock::now();
    for (int i = 0; i < count; ++i)
        exchange();
    std::chrono::duration<double, std::micro> took = SteadyClock::now() - start;
    return took.count() / count;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    const int perRound = argc > 2 ? std::atoi(argv[2]) : 200;

    klx::test::PtyPair pty;
    DescriptorKeepingOpener io;
    // The link closes the port when it goes away, after the peer has stopped.
    klx::Link link(io, klx::SystemClock(), nullptr, {});
    std::error_code why;
    if (!link.Open(pty.SlavePath(), &why)) {
        std::fprintf(stderr, "cannot open %s: %s\n", pty.SlavePath().c_str(),
                     why.message().c_str());
        return 1;
    }
    const int fd = io.opened;
    EchoPeer peer(pty.MasterFd());

    const uint8_t frame[8] = {0x81, 0, 0, 0, 0, 0, 0, 0xAA};
    const std::string line = LongestRecord();
    uint8_t echo[256];

    std::function<void()> linkFrame = [&] { link.Command(1); };
    std::function<void()> bareFrame = [&] { BareExchange(fd, frame, 8, echo); };
    std::function<void()> linkLine = [&] { link.ExchangeLine(line, 64, true); };
    std::function<void()> bareLine = [&] {
        BareExchange(fd, reinterpret_cast<const uint8_t*>(line.data()), line.size(), echo);
    };

    // Warm up every path once, then interleave the variants round by round so that drifts of
    // the machine hit all of them alike.
    for (auto* f : {&linkFrame, &bareFrame, &linkLine, &bareLine})
        TimePerExchange(20, *f);
    std::vector<double> lf, bf, ll, bl;
    try {
        for (int r = 0; r < rounds; ++r) {
            lf.push_back(TimePerExchange(perRound, linkFrame));
            bf.push_back(TimePerExchange(perRound, bareFrame));
            ll.push_back(TimePerExchange(perRound, linkLine));
            bl.push_back(TimePerExchange(perRound, bareLine));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "exchange failed: %s\n", e.what());
        return 1;
    }

    std::printf("%d rounds x %d exchanges, time per exchange\n", rounds, perRound);
    Report("command frame (8 + 8 bytes)", lf, bf);
    Report("record line (139 + 139 chars)", ll, bl);
    return 0;
}
