/*
 * Turns SIGTERM into a Qt signal through a pipe: the handler writes one byte to the write end, a
 * QSocketNotifier on the read end wakes the event loop, and Drain empties the pipe and emits
 * requested on the thread of that loop. The write end reaches the handler only through the atomic
 * wakeFd. A failed setup step is kept in error_, and the destructor undoes the steps in reverse
 * order.
 */
#include "ui/qt/TerminationSignal.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace klx {

namespace {

// The write end of the pipe, the one thing the handler may reach.
std::atomic<int> wakeFd{-1};
// The handler reads wakeFd in signal context, where only lock-free atomics may be used.
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnTerminate(int) {
    // Restoring errno keeps a failed write from changing what the interrupted code reads.
    const int savedErrno = errno;
    const int fd = wakeFd.load();
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds a wake-up.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

struct TerminationSignal::System {
    int readFd = -1;
    int writeFd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    bool installed = false;
    struct sigaction previous {};
};

TerminationSignal::TerminationSignal(QObject* parent)
    : QObject(parent), system_(std::make_unique<System>()) {
    int fds[2];
    // Non-blocking keeps the handler's write from stalling on a full pipe and ends Drain's read
    // loop when the pipe is empty; close-on-exec keeps both ends out of started processes.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error_ = std::error_code(errno, std::system_category());
        return;
    }
    system_->readFd = fds[0];
    system_->writeFd = fds[1];
    system_->notifier = std::make_unique<QSocketNotifier>(system_->readFd, QSocketNotifier::Read);
    connect(system_->notifier.get(), &QSocketNotifier::activated, this, &TerminationSignal::Drain);
    wakeFd = system_->writeFd;

    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    // Calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, &system_->previous) != 0) {
        error_ = std::error_code(errno, std::system_category());
        return;
    }
    system_->installed = true;
}

TerminationSignal::~TerminationSignal() {
    // The handler goes first: until then a request still finds an open pipe to wake.
    if (system_->installed)
        ::sigaction(SIGTERM, &system_->previous, nullptr);
    int expected = system_->writeFd;
    // wakeFd is cleared only while it still holds this object's write end.
    wakeFd.compare_exchange_strong(expected, -1);
    system_->notifier.reset();
    if (system_->readFd >= 0)
        ::close(system_->readFd);
    if (system_->writeFd >= 0)
        ::close(system_->writeFd);
}

void TerminationSignal::Drain() {
    char bytes[16];
    while (::read(system_->readFd, bytes, sizeof bytes) > 0) {
    }
    // One emission per drain however many bytes were read, so repeated SIGTERMs before the loop
    // wakes give a single request.
    emit requested();
}

} // namespace klx
