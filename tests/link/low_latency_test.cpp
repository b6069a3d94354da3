// Low latency on USB serial adapters, through the port's seam: the driver's setting is asked for
// when the port opens and put back when it closes, and a driver without it is no reason to
// refuse the port.

#include "link/posix/LowLatency.h"
#include "link/posix/PosixSerialPort.h"
#include "tests/support/PtyPair.h"

#include <gtest/gtest.h>

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace klx::test {
namespace {

// The driver behind the port: its flags and how it answers the two requests.
struct FakeDriver {
    int flags = 0;
    int getErrno = 0; // TIOCGSERIAL fails with this, 0 for success
    int setErrno = 0; // TIOCSSERIAL fails with this, 0 for success
    int sets = 0;     // TIOCSSERIAL requests seen
};
FakeDriver gDriver;

int FakeSerialInfo(int, unsigned long request, serial_struct* info) {
    if (request == TIOCGSERIAL) {
        if (gDriver.getErrno) {
            errno = gDriver.getErrno;
            return -1;
        }
        *info = serial_struct{};
        info->flags = gDriver.flags;
        return 0;
    }
    if (request == TIOCSSERIAL) {
        ++gDriver.sets;
        if (gDriver.setErrno) {
            errno = gDriver.setErrno;
            return -1;
        }
        gDriver.flags = info->flags;
        return 0;
    }
    errno = EINVAL;
    return -1;
}

// Another of the driver's flags, which neither the open nor the close may touch.
constexpr int kOtherFlag = ASYNC_SPD_HI;

struct DriverCase {
    const char* what;
    FakeDriver driver;
    int flagsWhileOpen;
    int flagsAfterClose;
    int sets; // requests to change the setting, over open and close
};

class LowLatencySeam : public ::testing::TestWithParam<DriverCase> {};

TEST_P(LowLatencySeam, OpenAsksForLowLatencyAndCloseRestoresWhatItChanged) {
    const DriverCase& c = GetParam();
    gDriver = c.driver;
    PosixCalls calls = RealPosixCalls();
    calls.serialInfo = FakeSerialInfo;

    PtyPair pty;

    std::error_code why;
    std::unique_ptr<PosixSerialPort> port =
        PosixSerialPort::Open(pty.SlavePath(), 9600, why, calls);
    ASSERT_NE(port, nullptr) << c.what << ": " << why.message();
    EXPECT_EQ(gDriver.flags, c.flagsWhileOpen) << c.what;
    port.reset();
    EXPECT_EQ(gDriver.flags, c.flagsAfterClose) << c.what;
    EXPECT_EQ(gDriver.sets, c.sets) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, LowLatencySeam,
    ::testing::Values(
        DriverCase{"adapter with its timer at the default",
                   {kOtherFlag, 0, 0, 0},
                   kOtherFlag | ASYNC_LOW_LATENCY,
                   kOtherFlag,
                   2},
        DriverCase{"low latency set by its owner beforehand stays",
                   {ASYNC_LOW_LATENCY, 0, 0, 0},
                   ASYNC_LOW_LATENCY,
                   ASYNC_LOW_LATENCY,
                   0},
        DriverCase{"pseudo-terminal without driver settings", {0, ENOTTY, 0, 0}, 0, 0, 0},
        DriverCase{"driver that does not know the request", {0, EINVAL, 0, 0}, 0, 0, 0},
        DriverCase{"driver that refuses the change",
                   {kOtherFlag, 0, EPERM, 0},
                   kOtherFlag,
                   kOtherFlag,
                   1}));

TEST(LowLatency, RestoreTakesBackOnlyItsOwnFlag) {
    gDriver = FakeDriver{};
    PosixCalls calls = RealPosixCalls();
    calls.serialInfo = FakeSerialInfo;
    ASSERT_TRUE(RequestLowLatency(calls, 3));
    // Someone else changes another setting while the port is open.
    gDriver.flags |= kOtherFlag;
    RestoreLatency(calls, 3);
    EXPECT_EQ(gDriver.flags, kOtherFlag);
}

TEST(LowLatency, CloseRestoresOnlyWhereThisOpenChangedTheSetting) {
    PosixCalls calls = RealPosixCalls();
    calls.serialInfo = FakeSerialInfo;
    LowLatencySetting setting;
    gDriver = FakeDriver{};
    setting.Request(calls, 5);
    setting.Restore(calls, 5);
    ASSERT_EQ(gDriver.flags, 0);
    // The same descriptor number, now for a port whose owner keeps it at low latency.
    gDriver.flags = ASYNC_LOW_LATENCY;
    setting.Request(calls, 5);
    setting.Restore(calls, 5);
    EXPECT_EQ(gDriver.flags, ASYNC_LOW_LATENCY);
    EXPECT_EQ(gDriver.sets, 2);
}

TEST(LowLatency, RealPseudoTerminalHasNothingToChange) {
    PtyPair pty;
    const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(RequestLowLatency(RealPosixCalls(), fd));
    ::close(fd);
}

} // namespace
} // namespace klx::test
