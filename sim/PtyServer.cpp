#include "sim/PtyServer.h"

#include "sim/UsbAdapter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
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

namespace {

// When the adapter passes on the tail of a reply that began to go out at `start`.
SimMicros TailDue(const TSimOutput& out, SimMicros start, SimMicros charTime,
                  const TUsbAdapter& adapter) {
    return start + static_cast<SimMicros>(out.Bytes.size()) * charTime + adapter.HoldMicros();
}

} // namespace

TPtyServer::TPtyServer(const TSimConfig& cfg) : FCfg(cfg) {}

TPtyServer::~TPtyServer() {
    Close();
}

bool TPtyServer::Open(std::string& error) {
    auto fail = [&](const char* what) {
        error = std::string(what) + ": " + std::strerror(errno);
        Close();
        return false;
    };
    FMaster = posix_openpt(O_RDWR | O_NOCTTY);
    if (FMaster < 0)
        return fail("posix_openpt");
    if (grantpt(FMaster) != 0)
        return fail("grantpt");
    if (unlockpt(FMaster) != 0)
        return fail("unlockpt");
    const char* name = ptsname(FMaster);
    if (!name)
        return fail("ptsname");
    FSlavePath = name;
    // Held open for the whole session: the master then never sees a hang-up when the updater
    // closes the port and opens it again between runs.
    FSlave = open(FSlavePath.c_str(), O_RDWR | O_NOCTTY);
    if (FSlave < 0)
        return fail("open slave");
    termios tio{};
    if (tcgetattr(FSlave, &tio) != 0)
        return fail("tcgetattr");
    cfmakeraw(&tio); // above all no echo: the line discipline must not answer for the logger
    tio.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(FSlave, TCSANOW, &tio) != 0)
        return fail("tcsetattr");
    const int flags = fcntl(FMaster, F_GETFL);
    if (flags < 0 || fcntl(FMaster, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail("fcntl");
    if (!FCfg.LinkPath.empty()) {
        struct stat st;
        if (lstat(FCfg.LinkPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            unlink(FCfg.LinkPath.c_str());
        if (symlink(FSlavePath.c_str(), FCfg.LinkPath.c_str()) != 0)
            return fail("symlink");
        FLinked = true;
    }
    return true;
}

void TPtyServer::Close() {
    if (FLinked) {
        unlink(FCfg.LinkPath.c_str());
        FLinked = false;
    }
    if (FSlave >= 0)
        close(FSlave);
    if (FMaster >= 0)
        close(FMaster);
    FSlave = FMaster = -1;
}

bool TPtyServer::WriteFiles() {
    bool ok = true;
    if (!FCfg.RecordsOut.empty() && FLogger) {
        std::ofstream out(FCfg.RecordsOut, std::ios::trunc);
        for (const std::string& line : FLogger->Flash().Records())
            out << line << '\n';
        ok = ok && static_cast<bool>(out.flush());
    }
    if (!FCfg.TranscriptOut.empty()) {
        std::ofstream out(FCfg.TranscriptOut, std::ios::trunc);
        for (const std::string& line : FTranscript.Lines())
            out << line << '\n';
        ok = ok && static_cast<bool>(out.flush());
    }
    return ok;
}

int TPtyServer::Run(int stopFd) {
    const SimMicros origin = NowMicros();
    FTranscript.SetOrigin(origin);
    FLogger = std::make_unique<TSimLogger>(FCfg, &FTranscript, origin);
    const SimMicros charTime = FCfg.CharMicros();
    const TUsbAdapter adapter(FCfg);

    struct Arrival {
        uint8_t byte;
        SimMicros at;
    };
    std::deque<Arrival> rx;   // bytes read, each due when line speed would have delivered it
    SimMicros rxLineFree = 0; // when the last byte read has fully arrived
    std::deque<TSimOutput> tx;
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
            const ssize_t n = read(FMaster, buf, sizeof buf);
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
            FLogger->Receive(rx.front().byte, rx.front().at);
            rx.pop_front();
        }
        FLogger->Advance(now);
        for (TSimOutput& out : FLogger->TakeOutput())
            tx.push_back(std::move(out));
        if (FLogger->HangupRequested()) {
            FTranscript.Add(now, "--", "pseudo-terminal closed");
            Close();
            break;
        }

        writeBlocked = false;
        while (!tx.empty()) {
            TSimOutput& out = tx.front();
            if (!txBegun) {
                txStart = std::max(out.NotBefore, txLineFree);
                if (now < txStart)
                    break;
                txBegun = true;
                const char* kind = out.Kind == TSimOutput::Line    ? "line "
                                   : out.Kind == TSimOutput::Frame ? "frame "
                                                                   : "stray ";
                FTranscript.Add(txStart, "TX",
                                kind + (out.Kind == TSimOutput::Line
                                            ? std::string(out.Bytes.begin(), out.Bytes.end())
                                            : HexBytes(out.Bytes.data(), out.Bytes.size())));
            }
            // Byte i goes out once the line has carried the bytes before it.
            size_t due = out.Bytes.size();
            if (charTime)
                due = std::min(due, static_cast<size_t>((now - txStart) / charTime + 1));
            if (now < TailDue(out, txStart, charTime, adapter))
                due = std::min(due, adapter.TailStart(out.Bytes.size()));
            if (due > txPos) {
                const ssize_t n = write(FMaster, out.Bytes.data() + txPos, due - txPos);
                if (n < 0) {
                    writeBlocked = true; // nobody reads the terminal just now; try again soon
                    break;
                }
                txPos += static_cast<size_t>(n);
            }
            if (txPos < out.Bytes.size())
                break;
            txLineFree = txStart + static_cast<SimMicros>(out.Bytes.size()) * charTime;
            tx.pop_front();
            txBegun = false;
            txPos = 0;
        }

        if (FCfg.ExitAfterUpdate && FLogger->UpdateCompleted() && tx.empty() && rx.empty() &&
            now - lastInput >= static_cast<SimMicros>(FCfg.IdleExitMs) * 1000) {
            FTranscript.Add(now, "--", "update completed and line idle: exiting");
            break;
        }

        // Sleep until the next thing is due.
        SimMicros wake = now + 1000000;
        if (!rx.empty())
            wake = std::min(wake, rx.front().at);
        if (!tx.empty()) {
            const TSimOutput& out = tx.front();
            SimMicros next = !txBegun ? std::max(out.NotBefore, txLineFree)
                                      : txStart + static_cast<SimMicros>(txPos) * charTime;
            if (txBegun && txPos >= adapter.TailStart(out.Bytes.size()))
                next = std::max(next, TailDue(out, txStart, charTime, adapter));
            wake = std::min(wake, writeBlocked ? now + 5000 : next);
        }
        if (FLogger->NextEvent() >= 0)
            wake = std::min(wake, FLogger->NextEvent());
        if (FCfg.ExitAfterUpdate && FLogger->UpdateCompleted())
            wake = std::min(wake, lastInput + static_cast<SimMicros>(FCfg.IdleExitMs) * 1000);
        const SimMicros waitUs = std::max<SimMicros>(0, wake - NowMicros());
        pollfd fds[2] = {{FMaster, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const timespec ts{static_cast<time_t>(waitUs / 1000000),
                          static_cast<long>((waitUs % 1000000) * 1000)};
        const int r = ppoll(fds, stopFd >= 0 ? 2 : 1, &ts, nullptr);
        if (r < 0 && errno != EINTR) {
            exitCode = 1;
            break;
        }
        if (stopFd >= 0 && (fds[1].revents & POLLIN)) {
            FTranscript.Add(NowMicros(), "--", "stopped");
            break;
        }
        if (fds[0].revents & (POLLHUP | POLLERR))
            usleep(5000); // cannot happen while we hold the slave; never spin on it
    }
    if (!WriteFiles())
        exitCode = 1;
    Close();
    return exitCode;
}

} // namespace klx::sim
