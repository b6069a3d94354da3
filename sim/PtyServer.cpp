#include "sim/PtyServer.h"

#include "sim/SerialPacing.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace klx::sim {

SimMicros NowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

PtyServer::PtyServer(const SimConfig& cfg) : config_(cfg) {}

PtyServer::~PtyServer() {
    Close();
}

bool PtyServer::Open(std::string& error) {
    auto fail = [&](const char* what) {
        error = std::string(what) + ": " + std::strerror(errno);
        Close();
        return false;
    };
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0)
        return fail("posix_openpt");
    if (grantpt(master_) != 0)
        return fail("grantpt");
    if (unlockpt(master_) != 0)
        return fail("unlockpt");
    const char* name = ptsname(master_);
    if (!name)
        return fail("ptsname");
    slavePath_ = name;
    // Held open for the whole session: the master then never sees a hang-up when the updater
    // closes the port and opens it again between runs.
    slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0)
        return fail("open slave");
    termios tio{};
    if (tcgetattr(slave_, &tio) != 0)
        return fail("tcgetattr");
    cfmakeraw(&tio); // above all no echo: the line discipline must not answer for the logger
    tio.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(slave_, TCSANOW, &tio) != 0)
        return fail("tcsetattr");
    const int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail("fcntl");
    if (!config_.linkPath.empty()) {
        struct stat st;
        if (lstat(config_.linkPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            unlink(config_.linkPath.c_str());
        if (symlink(slavePath_.c_str(), config_.linkPath.c_str()) != 0)
            return fail("symlink");
        linked_ = true;
    }
    return true;
}

void PtyServer::Close() {
    if (linked_) {
        unlink(config_.linkPath.c_str());
        linked_ = false;
    }
    if (slave_ >= 0)
        close(slave_);
    if (master_ >= 0)
        close(master_);
    slave_ = master_ = -1;
}

int PtyServer::Run(int stopFd) {
    const SimMicros origin = NowMicros();
    transcript_.SetOrigin(origin);
    logger_ = std::make_unique<SimLogger>(config_, &transcript_, origin);
    const SimMicros charTime = config_.CharMicros();
    const UsbAdapter adapter(config_);

    struct Arrival {
        uint8_t byte;
        SimMicros at;
    };
    std::deque<Arrival> rx;   // bytes read, each due when line speed would have delivered it
    SimMicros rxLineFree = 0; // when the last byte read has fully arrived
    std::deque<SimOutput> tx;
    bool txBegun = false;     // tx.front() has begun to go out
    size_t txPos = 0;         // bytes of tx.front() written
    SimMicros txStart = 0;    // when tx.front() began to go out
    SimMicros txLineFree = 0; // when the line is free for the next reply
    SimMicros lastInput = origin;
    bool writeBlocked = false;
    int exitCode = 0;

    for (;;) {
        SimMicros now = NowMicros();
        uint8_t buf[512];
        for (;;) {
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0)
                break; // EAGAIN (or EIO while no slave is open, which our own slave prevents)
            lastInput = now;
            for (ssize_t i = 0; i < n; ++i) {
                const SimMicros at = charTime ? std::max(now, rxLineFree) + charTime : now;
                rxLineFree = at;
                rx.push_back({buf[i], at});
            }
        }
        while (!rx.empty() && rx.front().at <= now) {
            logger_->Receive(rx.front().byte, rx.front().at);
            rx.pop_front();
        }
        logger_->Advance(now);
        for (SimOutput& out : logger_->TakeOutput())
            tx.push_back(std::move(out));
        if (logger_->HangupRequested()) {
            transcript_.Add(now, "--", "pseudo-terminal closed");
            Close();
            break;
        }

        writeBlocked = false;
        while (!tx.empty()) {
            SimOutput& out = tx.front();
            if (!txBegun) {
                txStart = std::max(out.notBefore, txLineFree);
                if (now < txStart)
                    break;
                txBegun = true;
                transcript_.Add(txStart, "TX", OutputText(out));
            }
            const size_t due = BytesDue(out, txStart, now, charTime, adapter);
            if (due > txPos) {
                const ssize_t n = write(master_, out.bytes.data() + txPos, due - txPos);
                if (n < 0) {
                    writeBlocked = true; // nobody reads the terminal just now; try again soon
                    break;
                }
                txPos += static_cast<size_t>(n);
            }
            if (txPos < out.bytes.size())
                break;
            txLineFree = txStart + static_cast<SimMicros>(out.bytes.size()) * charTime;
            tx.pop_front();
            txBegun = false;
            txPos = 0;
        }

        if (config_.exitAfterUpdate && logger_->UpdateCompleted() && tx.empty() && rx.empty() &&
            now - lastInput >= static_cast<SimMicros>(config_.idleExitMs) * 1000) {
            transcript_.Add(now, "--", "update completed and line idle: exiting");
            break;
        }

        // Sleep until the next thing is due.
        SimMicros wake = now + 1000000;
        if (!rx.empty())
            wake = std::min(wake, rx.front().at);
        if (!tx.empty()) {
            const SimOutput& out = tx.front();
            const SimMicros next = txBegun ? NextBytesDue(out, txStart, txPos, charTime, adapter)
                                           : std::max(out.notBefore, txLineFree);
            wake = std::min(wake, writeBlocked ? now + 5000 : next);
        }
        if (logger_->NextEvent() >= 0)
            wake = std::min(wake, logger_->NextEvent());
        if (config_.exitAfterUpdate && logger_->UpdateCompleted())
            wake = std::min(wake, lastInput + static_cast<SimMicros>(config_.idleExitMs) * 1000);
        const SimMicros waitUs = std::max<SimMicros>(0, wake - NowMicros());
        pollfd fds[2] = {{master_, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const timespec ts{static_cast<time_t>(waitUs / 1000000),
                          static_cast<long>((waitUs % 1000000) * 1000)};
        const int r = ppoll(fds, stopFd >= 0 ? 2 : 1, &ts, nullptr);
        if (r < 0 && errno != EINTR) {
            exitCode = 1;
            break;
        }
        if (stopFd >= 0 && (fds[1].revents & POLLIN)) {
            transcript_.Add(NowMicros(), "--", "stopped");
            break;
        }
        if (fds[0].revents & (POLLHUP | POLLERR))
            usleep(5000); // cannot happen while we hold the slave; never spin on it
    }
    if (!WriteSimFiles(config_, logger_.get(), transcript_))
        exitCode = 1;
    Close();
    return exitCode;
}

} // namespace klx::sim
