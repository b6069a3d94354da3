#pragma once
// PtyPair: a pseudo-terminal pair for integration tests over a real serial-port code path.
// The program under test opens SlavePath() like a serial port; the test plays the far end on the
// master side with WriteMaster/ReadMaster, which never block longer than their timeout.
// The slave starts in raw mode, and a slave descriptor is held open (without a lock) so the
// master never sees a hang-up before the program opens the port; CloseMaster() makes the far end
// disappear, which the slave side sees as a hang-up.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace klx::test {

class PtyPair {
public:
    PtyPair() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0)
            fail("posix_openpt");
        if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            fail("grantpt/unlockpt");
        char name[128];
        if (::ptsname_r(master_, name, sizeof name) != 0)
            fail("ptsname_r");
        slavePath_ = name;
        keeper_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (keeper_ < 0)
            fail("open slave");
        termios t{};
        if (::tcgetattr(keeper_, &t) != 0)
            fail("tcgetattr");
        ::cfmakeraw(&t);
        if (::tcsetattr(keeper_, TCSANOW, &t) != 0)
            fail("tcsetattr");
        int flags = ::fcntl(master_, F_GETFL);
        ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    }

    ~PtyPair() {
        CloseMaster();
        if (keeper_ >= 0)
            ::close(keeper_);
    }

    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    int MasterFd() const { return master_; }

    // Writes all bytes; false on error or when the timeout ran out first.
    bool WriteMaster(const void* data, size_t count, int timeoutMs = 1000) {
        const auto* p = static_cast<const uint8_t*>(data);
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (count > 0) {
            ssize_t n = ::write(master_, p, count);
            if (n > 0) {
                p += n;
                count -= static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (!waitFor(POLLOUT, deadline))
                return false;
        }
        return true;
    }
    bool WriteMaster(const std::vector<uint8_t>& bytes, int timeoutMs = 1000) {
        return WriteMaster(bytes.data(), bytes.size(), timeoutMs);
    }
    bool WriteMaster(const std::string& text, int timeoutMs = 1000) {
        return WriteMaster(text.data(), text.size(), timeoutMs);
    }

    // Up to count bytes: returns as soon as count bytes arrived, or with what arrived by the
    // timeout (or by an error).
    std::vector<uint8_t> ReadMaster(size_t count, int timeoutMs = 1000) {
        std::vector<uint8_t> out(count);
        size_t got = 0;
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got < count) {
            ssize_t n = ::read(master_, out.data() + got, count - got);
            if (n > 0) {
                got += static_cast<size_t>(n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR))
                break;
            if (!waitFor(POLLIN, deadline))
                break;
        }
        out.resize(got);
        return out;
    }

    // Drops whatever the program wrote and the master has not read yet.
    void DrainMaster() {
        uint8_t buf[256];
        while (::read(master_, buf, sizeof buf) > 0) {
        }
    }

    void CloseMaster() {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    using Clock = std::chrono::steady_clock;

    bool waitFor(short events, Clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{master_, events, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
        return r > 0 && (p.revents & (events | POLLHUP | POLLERR));
    }

    [[noreturn]] void fail(const char* what) {
        int e = errno;
        if (master_ >= 0)
            ::close(master_);
        if (keeper_ >= 0)
            ::close(keeper_);
        master_ = keeper_ = -1;
        throw std::system_error(e, std::generic_category(), what);
    }

    int master_ = -1;
    int keeper_ = -1;
    std::string slavePath_;
};

} // namespace klx::test
