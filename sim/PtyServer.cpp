/*
 * Runs one simulated logger behind a pseudo-terminal. Open creates the master and slave pair in
 * raw mode, Start creates the logger, and each Step does four things in turn: it reads what the
 * updater wrote, passes each byte on once its paced arrival time has come, advances the logger,
 * and writes the logger's replies as they fall due. Bytes read wait in rx_ with their arrival
 * times. Replies wait in tx_, and the front one goes out piece by piece as BytesDue allows,
 * tracked by txBegun_, txPos_ and txStart_. NextDue tells the serve loop when Step wants to run
 * next, and Finish writes the output files.
 */
#include "sim/PtyServer.h"

#include "sim/SerialPacing.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace klx::sim {

PtyServer::PtyServer(const SimConfig& cfg)
    : config_(cfg), adapter_(cfg), charTime_(cfg.CharMicros()) {}

PtyServer::~PtyServer() {
    Close();
}

bool PtyServer::Open(std::string& error) {
    // The message is built from errno before Close runs, so the calls inside Close cannot
    // overwrite the error being reported.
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
    // Only an existing symlink at the link path is replaced; any other file there stays, symlink
    // then fails and so does Open.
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

// Can run more than once: descriptors go back to -1 and linked_ is cleared, so the destructor
// after Finish or a hang-up closes nothing twice.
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

void PtyServer::Start(SimMicros now) {
    transcript_.SetOrigin(now);
    logger_ = std::make_unique<SimLogger>(config_, &transcript_, now);
    lastInput_ = now;
}

// An fd of -1 keeps the serve loop from polling the master during the hang-up pause; Step still
// runs on its due time.
pollfd PtyServer::WaitFor(SimMicros now) const {
    if (master_ < 0 || (hangupUntil_ >= 0 && now < hangupUntil_))
        return {-1, 0, 0};
    return {master_, POLLIN, 0};
}

void PtyServer::ReadTerminal(SimMicros now) {
    uint8_t buf[512];
    for (;;) {
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0)
            return; // EAGAIN (or EIO while no slave is open, which our own slave prevents)
        lastInput_ = now;
        for (ssize_t i = 0; i < n; ++i) {
            // Each byte is due one character time after the later of now and the previous byte's
            // arrival. At 9600 baud CharMicros is 1042, so three bytes read at 0 on a free line
            // fall due at 1042, 2084 and 3126. When unpaced, every byte is due at once.
            const SimMicros at = charTime_ ? std::max(now, rxLineFree_) + charTime_ : now;
            rxLineFree_ = at;
            rx_.push_back({buf[i], at});
        }
    }
}

void PtyServer::WriteDue(SimMicros now) {
    writeBlocked_ = false;
    while (!tx_.empty()) {
        SimOutput& out = tx_.front();
        // A reply starts at the later of its own notBefore and the moment the previous reply's
        // last byte left the line; the transcript logs it at that start time, not at now.
        if (!txBegun_) {
            txStart_ = std::max(out.notBefore, txLineFree_);
            if (now < txStart_)
                return;
            txBegun_ = true;
            transcript_.Add(txStart_, "TX", OutputText(out));
        }
        const size_t due = BytesDue(out, txStart_, now, charTime_, adapter_);
        if (due > txPos_) {
            // The write may take fewer bytes than asked, so txPos_ only advances by what was
            // accepted, and the rest is retried on a later Step.
            const ssize_t n = write(master_, out.bytes.data() + txPos_, due - txPos_);
            if (n < 0) {
                writeBlocked_ = true; // nobody reads the terminal just now; try again soon
                return;
            }
            txPos_ += static_cast<size_t>(n);
        }
        if (txPos_ < out.bytes.size())
            return;
        // The line frees after the bytes' own character times only; the adapter's hold does not
        // delay the next reply's start.
        txLineFree_ = txStart_ + static_cast<SimMicros>(out.bytes.size()) * charTime_;
        tx_.pop_front();
        txBegun_ = false;
        txPos_ = 0;
    }
}

// The wake is capped at one second ahead and lowered to the earliest of four things: the next byte
// to deliver, the next reply bytes, a logger event, and the idle-exit deadline.
SimMicros PtyServer::NextDue(SimMicros now) const {
    SimMicros wake = now + 1000000;
    if (!rx_.empty())
        wake = std::min(wake, rx_.front().at);
    if (!tx_.empty()) {
        const SimOutput& out = tx_.front();
        const SimMicros next = txBegun_ ? NextBytesDue(out, txStart_, txPos_, charTime_, adapter_)
                                        : std::max(out.notBefore, txLineFree_);
        // While the terminal refuses writes, the due time has usually passed already, so a retry 5
        // ms later replaces it to avoid spinning.
        wake = std::min(wake, writeBlocked_ ? now + 5000 : next);
    }
    if (logger_->NextEvent() >= 0)
        wake = std::min(wake, logger_->NextEvent());
    if (config_.exitAfterUpdate && logger_->UpdateCompleted())
        wake = std::min(wake, lastInput_ + static_cast<SimMicros>(config_.idleExitMs) * 1000);
    if (hangupUntil_ >= 0)
        wake = std::min(wake, hangupUntil_);
    return wake;
}

SimMicros PtyServer::Step(SimMicros now, short revents) {
    if (hangupUntil_ >= 0 && now >= hangupUntil_)
        hangupUntil_ = -1;
    // Cannot happen while we hold the slave; the terminal is then left alone for a while
    // rather than waited on at once again, which would spin the loop of every logger.
    if (revents & (POLLHUP | POLLERR))
        hangupUntil_ = now + 5000;
    // Only when the wait saw something: a read that finds nothing costs a system call per
    // logger and frame.
    if (revents & POLLIN)
        ReadTerminal(now);
    // Each byte reaches the logger stamped with its paced arrival time rather than now.
    while (!rx_.empty() && rx_.front().at <= now) {
        logger_->Receive(rx_.front().byte, rx_.front().at);
        rx_.pop_front();
    }
    logger_->Advance(now);
    for (SimOutput& out : logger_->TakeOutput())
        tx_.push_back(std::move(out));
    // This check runs before WriteDue, so output collected in this same step is never written once
    // the logger hangs up.
    if (logger_->HangupRequested()) {
        transcript_.Add(now, "--", "pseudo-terminal closed");
        Close();
        done_ = true;
        return now;
    }
    WriteDue(now);
    // Exits only with nothing queued in either direction and no input for idleExitMs.
    if (config_.exitAfterUpdate && logger_->UpdateCompleted() && tx_.empty() && rx_.empty() &&
        now - lastInput_ >= static_cast<SimMicros>(config_.idleExitMs) * 1000) {
        transcript_.Add(now, "--", "update completed and line idle: exiting");
        done_ = true;
        return now;
    }
    return NextDue(now);
}

// Returns 0 when WriteSimFiles succeeds and 1 when it fails; the terminal is closed only after the
// files are written.
int PtyServer::Finish(SimMicros now, bool stopped) {
    if (stopped)
        transcript_.Add(now, "--", "stopped");
    done_ = true;
    const int exitCode = WriteSimFiles(config_, logger_.get(), transcript_) ? 0 : 1;
    Close();
    return exitCode;
}

} // namespace klx::sim
