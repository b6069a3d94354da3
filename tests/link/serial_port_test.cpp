// The POSIX serial port over a real pseudo-terminal, and with single system calls made to fail
// through the seam.

#include "link/PortError.h"
#include "link/posix/PosixSerialPort.h"
#include "tests/support/ControlRecorder.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LineSettings.h"
#include "tests/support/PtyPair.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace klx::test {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Whole milliseconds since the given start; duration_cast truncates, so 207.9 ms reports as 207.
long ElapsedMs(SteadyClock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since).count());
}

class SerialPortPty : public ::testing::Test {
protected:
    // Throws instead of returning null so tests can take the port by reference; the fixture keeps
    // ownership in port.
    PosixSerialPort& Open() {
        std::error_code why;
        port = PosixSerialPort::Open(pty.SlavePath(), 9600, why);
        if (!port)
            throw std::runtime_error("the port did not open: " + why.message());
        return *port;
    }

    PtyPair pty;
    std::unique_ptr<PosixSerialPort> port;
};

TEST_F(SerialPortPty, OpensRaw8N1WithoutFlowControl) {
    std::error_code why;
    port = PosixSerialPort::Open(pty.SlavePath(), 9600, why);
    ASSERT_NE(port, nullptr) << why.message();
    // Zeroed so the checks read only what tcgetattr filled in.
    termios t{};
    ASSERT_EQ(tcgetattr(port->Descriptor(), &t), 0);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // ICRNL, INLCR and ISTRIP would alter bytes as they arrive, and IXON/IXOFF would treat bytes
    // 0x11 and 0x13 as flow control, so each must be cleared for binary frames.
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP | INPCK), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
}

// A trace of the port: the line settings and the modem lines it set (a pseudo-terminal has
// none and says so), and how many received bytes a purge dropped.
TEST_F(SerialPortPty, ReportsItsSettingsAndWhatAPurgeDropped) {
    FakeClock clock;
    ControlRecorder recorder;
    std::error_code why;
    // The recorder receives the port's events through PortEvents; the fake clock only supplies
    // times, so no real time passes.
    port = PosixSerialPort::Open(pty.SlavePath(), 9600, why, RealPosixCalls(),
                                 PortEvents(&recorder, clock));
    ASSERT_NE(port, nullptr) << why.message();
    EXPECT_EQ(recorder.Of<LineSettingsEvent>(),
              (std::vector<LineSettingsEvent>{{9600, 8, 'N', 1}}));
    // A pseudo-terminal has no modem lines, and the recorded event reflects that.
    EXPECT_EQ(recorder.Of<ModemLinesEvent>(), (std::vector<ModemLinesEvent>{{true, false, false}}));

    ASSERT_TRUE(pty.WriteMaster(std::string("abc")));
    uint8_t first = 0;
    uint32_t read = 0;
    // Reads one of the three bytes, so exactly two remain for the purge to drop.
    ASSERT_FALSE(port->Read(&first, 1, read));
    // The rest of what was written is there before the purge comes.
    int waiting = 0;
    const auto deadline = SteadyClock::now() + std::chrono::seconds(1);
    // Waits up to a second for both remaining bytes to reach the input queue; it also stops early
    // if the TIOCINQ query itself fails.
    while (::ioctl(port->Descriptor(), TIOCINQ, &waiting) == 0 && waiting < 2 &&
           SteadyClock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(port->Purge());
    // The second purge finds nothing left, so the expected events are 2 and then 0 dropped bytes.
    ASSERT_FALSE(port->Purge());
    EXPECT_EQ(recorder.Of<PurgeEvent>(), (std::vector<PurgeEvent>{{2}, {0}}));
}

// A terminal's cooked settings at another speed, as a shell or a terminal program leaves a line.
termios CookedAt19200(int fd) {
    termios t{};
    ::tcgetattr(fd, &t);
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    t.c_cc[VMIN] = 1;
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    ::tcsetattr(fd, TCSANOW, &t);
    ::tcgetattr(fd, &t);
    return t;
}

// The port is left as it was found, after exchanges as much as after a run that failed.
TEST_F(SerialPortPty, PutsBackTheLineSettingsItFound) {
    // A second descriptor on the same line, opened with O_NOCTTY so it does not become the test's
    // controlling terminal; it observes the settings before, during and after the port.
    int keeper = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(keeper, 0);
    const termios found = CookedAt19200(keeper);
    PosixSerialPort& io = Open();
    termios during{};
    ASSERT_EQ(::tcgetattr(keeper, &during), 0);
    EXPECT_FALSE(SameLine(during, found)) << "the port runs raw at 9600 baud";
    const uint8_t frame[8] = {0x81, 0, 0, 0, 0, 0, 0, 0xAA};
    uint32_t n = 0;
    ASSERT_FALSE(io.Write(frame, 8, n));
    ASSERT_FALSE(io.Purge());
    // Destroying the port has to restore the settings; nothing else in this test restores them.
    port.reset();
    termios after{};
    ASSERT_EQ(::tcgetattr(keeper, &after), 0);
    EXPECT_TRUE(SameLine(after, found));
    ::close(keeper);
}

TEST_F(SerialPortPty, EveryByteValuePassesBothWays) {
    PosixSerialPort& port = Open();
    std::vector<uint8_t> all(256);
    // Bytes 0 to 255, including carriage return, newline and the flow-control bytes that a cooked
    // line would rewrite or swallow.
    std::iota(all.begin(), all.end(), 0);

    uint32_t written = 0;
    ASSERT_FALSE(port.Write(all.data(), 256, written));
    EXPECT_EQ(written, 256u);
    EXPECT_EQ(pty.ReadMaster(256), all);

    ASSERT_TRUE(pty.WriteMaster(all));
    std::vector<uint8_t> back(256);
    uint32_t read = 0;
    ASSERT_FALSE(port.Read(back.data(), 256, read));
    EXPECT_EQ(read, 256u);
    EXPECT_EQ(back, all);
}

TEST_F(SerialPortPty, SecondOpenOfAnOpenPortFails) {
    ASSERT_NE(&Open(), nullptr);
    std::error_code why;
    // The first port stays open in the fixture, so this second open of the same path must fail as
    // busy.
    EXPECT_EQ(PosixSerialPort::Open(pty.SlavePath(), 9600, why), nullptr);
    EXPECT_EQ(why, std::errc::device_or_resource_busy);
    port.reset();
    port = PosixSerialPort::Open(pty.SlavePath(), 9600, why);
    EXPECT_NE(port, nullptr) << "a closed port must be free again";
}

TEST(SerialPort, MissingPortAndUnusableSettingsAreRefusedWithAReason) {
    std::error_code why;
    // A name without a slash is looked up under /dev, so this probes /dev/ttyKLXnone.
    EXPECT_EQ(PosixSerialPort::Open("ttyKLXnone", 9600, why), nullptr);
    EXPECT_EQ(why, std::errc::no_such_file_or_directory);
    EXPECT_EQ(PosixSerialPort::Open("/dev/null", 9600, why), nullptr) << "not a terminal";
    EXPECT_TRUE(why);
    PtyPair pty;
    // 12345 is not a speed the port accepts, so the open is refused with invalid_argument.
    EXPECT_EQ(PosixSerialPort::Open(pty.SlavePath(), 12345, why), nullptr);
    EXPECT_EQ(why, std::errc::invalid_argument);
}

std::atomic<int> openCount{0};
// Replaces the real open so each case can show the refusal came from checking the path, with no
// descriptor ever opened.
int CountingOpen(const char* path, int flags) {
    ++openCount;
    return ::open(path, flags);
}

// What cannot be a serial port, and this program's own terminal, are refused by what the name
// leads to before anything is opened: a FIFO's open never waits, nothing is written to the
// user's screen. /dev/tty is refused also where the program has no terminal to open.
TEST(SerialPort, WhatIsNoPortOrIsThisProgramsTerminalIsRefusedUnopened) {
    char pattern[] = "/tmp/klx-serial-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the new directory's path.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    std::ofstream(dir + "/file") << "not a port";
    const struct {
        std::string name;
        std::error_code why;
    } cases[] = {
        {"/dev/tty", PortError::OwnTerminal},      {"tty", PortError::OwnTerminal},
        {dir, PortError::NotSerialPort},           {dir + "/fifo", PortError::NotSerialPort},
        {dir + "/file", PortError::NotSerialPort},
    };
    PosixCalls calls = RealPosixCalls();
    // Only open is swapped; the other calls stay real so the path checks see the actual directory,
    // FIFO and file.
    calls.open = CountingOpen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openCount = 0;
        std::error_code why;
        EXPECT_EQ(PosixSerialPort::Open(c.name, 9600, why, calls), nullptr);
        EXPECT_EQ(why, c.why) << why.message();
        // openCount is reset for each case, so this checks each refusal on its own.
        EXPECT_EQ(openCount, 0);
    }
    std::filesystem::remove_all(dir);
}

TEST(SerialPort, NameWithoutSlashLivesUnderDev) {
    // Names that already contain a slash are used as they are.
    EXPECT_EQ(PortDevicePath("ttyUSB12"), "/dev/ttyUSB12");
    EXPECT_EQ(PortDevicePath("/dev/pts/4"), "/dev/pts/4");
}

TEST_F(SerialPortPty, CompleteReplyReturnsWithoutWaitingOutTheTimeout) {
    PosixSerialPort& port = Open();
    const std::vector<uint8_t> frame = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(pty.WriteMaster(frame));
    uint8_t buf[8];
    uint32_t read = 0;
    auto start = SteadyClock::now();
    ASSERT_FALSE(port.Read(buf, 8, read));
    // 150 ms is well below the at-least-207 ms that an incomplete reply takes, so a full frame
    // must not wait out the timeout.
    EXPECT_LT(ElapsedMs(start), 150);
    EXPECT_EQ(read, 8u);

    // Arriving in pieces while the read waits.
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pty.WriteMaster(frame.data(), 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pty.WriteMaster(frame.data() + 3, 5);
    });
    start = SteadyClock::now();
    ASSERT_FALSE(port.Read(buf, 8, read));
    peer.join();
    EXPECT_LT(ElapsedMs(start), 150);
    EXPECT_EQ(read, 8u);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), frame);
}

TEST_F(SerialPortPty, IncompleteReplyEndsAfterTheReadTimeout) {
    PosixSerialPort& port = Open();
    ASSERT_TRUE(pty.WriteMaster(std::string("abc")));
    uint8_t buf[8];
    uint32_t read = 0;
    auto start = SteadyClock::now();
    ASSERT_FALSE(port.Read(buf, 8, read));
    auto took = ElapsedMs(start);
    EXPECT_EQ(read, 3u);
    // Only 3 of 8 bytes arrive, so the read returns them with no error, but only after at least
    // 207 ms and under one second.
    EXPECT_GE(took, 207);
    EXPECT_LT(took, 1000);
}

TEST_F(SerialPortPty, PurgeDropsWhatWaits) {
    PosixSerialPort& port = Open();
    ASSERT_TRUE(pty.WriteMaster(std::string("late reply")));
    // Gives "late reply" time to reach the slave's input queue before the purge.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(port.Purge());
    ASSERT_TRUE(pty.WriteMaster(std::string("12345678")));
    uint8_t buf[8];
    uint32_t read = 0;
    ASSERT_FALSE(port.Read(buf, 8, read));
    // Only the bytes written after the purge are read; nothing of "late reply" is left in front of
    // them.
    EXPECT_EQ(std::string(buf, buf + read), "12345678");
}

// On a pseudo-terminal an output flush also throws away what the far end has received but not
// read yet: a frame sent without awaiting a reply must survive the purge of the next exchange.
TEST_F(SerialPortPty, PurgeKeepsAFrameAlreadySent) {
    PosixSerialPort& port = Open();
    const uint8_t frame[8] = {0x85, 3, 1, 2, 0, 0, 0, 0x11};
    uint32_t written = 0;
    ASSERT_FALSE(port.Write(frame, 8, written));
    ASSERT_EQ(written, 8u);
    ASSERT_FALSE(port.Purge());
    // Waits up to 500 ms on the far end for all eight bytes written before the purge.
    EXPECT_EQ(pty.ReadMaster(8, 500), std::vector<uint8_t>(frame, frame + 8));
}

TEST_F(SerialPortPty, FarEndGoneFailsAtOnce) {
    PosixSerialPort& port = Open();
    EXPECT_FALSE(port.ClearErrors());
    // Closing the master hangs up the slave side; each call after this has to fail.
    pty.CloseMaster();
    auto start = SteadyClock::now();
    uint8_t buf[8] = {};
    uint32_t n = 0;
    EXPECT_EQ(port.ClearErrors(), PortError::HungUp);
    EXPECT_TRUE(port.Read(buf, 8, n));
    EXPECT_TRUE(port.Write(buf, 8, n));
    // All three failures together take under 100 ms, so none of them waits out a timeout.
    EXPECT_LT(ElapsedMs(start), 100);
}

// --- single system calls made to fail ---------------------------------------------------

std::atomic<int> closeCount{0};
// Errno that ModemBitsWithErrno reports, set by each test before it opens.
std::atomic<int> modemErrno{0};
// Largest byte count ChunkedWrite passes on per call.
std::atomic<int> writeChunk{0};

int CountingClose(int fd) {
    ++closeCount;
    return ::close(fd);
}
int FailingTcsetattr(int, int, const termios*) {
    errno = EIO;
    return -1;
}
int FailingFlock(int, int) {
    errno = EWOULDBLOCK;
    return -1;
}
// Always fails with the errno held in modemErrno.
int ModemBitsWithErrno(int, unsigned long, int) {
    errno = modemErrno.load();
    return -1;
}
int FailingTcflush(int, int) {
    errno = EIO;
    return -1;
}
ssize_t ChunkedWrite(int fd, const void* data, size_t count) {
    // With writeChunk at 3, an 8-byte frame goes out as 3, 3 and 2 bytes, so Write has to loop
    // until all are sent.
    return ::write(fd, data, std::min<size_t>(count, static_cast<size_t>(writeChunk.load())));
}
// Never accepts a byte and reports EAGAIN.
ssize_t StuckWrite(int, const void*, size_t) {
    errno = EAGAIN;
    return -1;
}
int StuckPoll(pollfd* fds, nfds_t count, int timeoutMs) {
    // Output never gets room; input behaves normally.
    if (fds[0].events & POLLOUT) {
        fds[0].revents = 0;
        // Waits out the full timeout with no descriptors and reports nothing ready, so the writer
        // sees no room until its bound runs out.
        return ::poll(nullptr, 0, timeoutMs);
    }
    return ::poll(fds, count, timeoutMs);
}
ssize_t EioRead(int, void*, size_t) {
    errno = EIO;
    return -1;
}
ssize_t EndOfFileRead(int, void*, size_t) {
    // A zero return is end of file, which the port reports as HungUp.
    return 0;
}

class SerialPortSeam : public ::testing::Test {
protected:
    // Starts from the real calls with only close counted; each test then replaces the one call it
    // makes fail.
    void SetUp() override {
        closeCount = 0;
        calls = RealPosixCalls();
        calls.close = CountingClose;
    }
    PosixSerialPort* OpenWith() {
        // Returns null on failure and leaves the reason in why.
        port = PosixSerialPort::Open(pty.SlavePath(), 9600, why, calls);
        return port.get();
    }

    PtyPair pty;
    PosixCalls calls{};
    std::error_code why;
    std::unique_ptr<PosixSerialPort> port;
};

TEST_F(SerialPortSeam, RefusedSettingClosesThePort) {
    calls.tcsetattr = FailingTcsetattr;
    EXPECT_EQ(OpenWith(), nullptr);
    EXPECT_EQ(why, std::errc::io_error);
    // The descriptor opened before tcsetattr failed is closed exactly once.
    EXPECT_EQ(closeCount, 1);
    // Nothing stays locked: the next open works.
    port = PosixSerialPort::Open(pty.SlavePath(), 9600, why);
    EXPECT_NE(port, nullptr);
}

TEST_F(SerialPortSeam, LockHeldElsewhereIsReportedBusy) {
    calls.flock = FailingFlock;
    EXPECT_EQ(OpenWith(), nullptr);
    EXPECT_EQ(why, std::errc::device_or_resource_busy);
    EXPECT_EQ(closeCount, 1);
}

TEST_F(SerialPortSeam, ModemLinesMissingIsAcceptedOtherModemErrorsAreNot) {
    calls.modemBits = ModemBitsWithErrno;
    // ENOTTY and EINVAL from the modem-line call are taken as a line without modem lines, so the
    // open succeeds.
    for (int e : {ENOTTY, EINVAL}) {
        modemErrno = e;
        EXPECT_NE(OpenWith(), nullptr) << e;
        port.reset();
    }
    closeCount = 0;
    modemErrno = EIO;
    EXPECT_EQ(OpenWith(), nullptr);
    EXPECT_EQ(why, std::errc::io_error);
    EXPECT_EQ(closeCount, 1);
}

int OwnSession(int, pid_t* session) {
    *session = ::getsid(0);
    return 0;
}

// The terminal of this program's session, found by the descriptor when no standard stream is on
// it: refused before anything is written, and the line keeps its settings.
TEST_F(SerialPortSeam, TheControllingTerminalIsRefusedAndLeftAlone) {
    calls.terminalSession = OwnSession;
    termios before{};
    int keeper = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(keeper, 0);
    ASSERT_EQ(::tcgetattr(keeper, &before), 0);
    EXPECT_EQ(OpenWith(), nullptr);
    EXPECT_EQ(why, PortError::OwnTerminal);
    EXPECT_EQ(closeCount, 1);
    termios after{};
    ASSERT_EQ(::tcgetattr(keeper, &after), 0);
    EXPECT_TRUE(SameLine(after, before));
    // Waits up to 50 ms for any byte on the far end and expects none: the refusal happens before
    // anything is written.
    EXPECT_TRUE(pty.ReadMaster(1, 50).empty());
    ::close(keeper);
}

// An open that fails once it has changed the line puts the settings found back.
TEST_F(SerialPortSeam, AFailedOpenPutsBackTheLineSettingsItFound) {
    int keeper = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(keeper, 0);
    const termios found = CookedAt19200(keeper);
    calls.modemBits = ModemBitsWithErrno;
    // The modem-line call fails after the line settings have been applied, so the open has to
    // restore them on its way out.
    modemErrno = EIO;
    EXPECT_EQ(OpenWith(), nullptr);
    EXPECT_EQ(why, std::errc::io_error);
    termios after{};
    ASSERT_EQ(::tcgetattr(keeper, &after), 0);
    EXPECT_TRUE(SameLine(after, found));
    ::close(keeper);
}

TEST_F(SerialPortSeam, PurgeFailureIsReported) {
    calls.tcflush = FailingTcflush;
    ASSERT_NE(OpenWith(), nullptr);
    // The EIO from tcflush is returned as io_error.
    EXPECT_EQ(port->Purge(), std::errc::io_error);
}

std::atomic<int> queuedOutput{0};
// -1 until the first tcflush, so a purge that never flushes leaves a value no queue selector has.
std::atomic<int> flushedQueue{-1};
// Reports queuedOutput bytes as still waiting to leave.
int QueuedOutput(int, int* count) {
    *count = queuedOutput.load();
    return 0;
}
int RecordingTcflush(int, int queue) {
    flushedQueue = queue;
    return 0;
}

TEST_F(SerialPortSeam, PurgeDropsOutputOnlyWhileSomeIsStillQueued) {
    calls.outQueue = QueuedOutput;
    calls.tcflush = RecordingTcflush;
    ASSERT_NE(OpenWith(), nullptr);
    PosixSerialPort& io = *port;
    const uint8_t frame[8] = {};
    uint32_t written = 0;

    // The bytes leave in time: the write waits for that, the purge leaves the output alone.
    queuedOutput = 0;
    ASSERT_FALSE(io.Write(frame, 8, written));
    EXPECT_FALSE(io.Purge());
    // With nothing queued, only the input queue is flushed.
    EXPECT_EQ(flushedQueue, TCIFLUSH);

    // They never leave: the write gives up within its bound, the purge drops them.
    queuedOutput = 5;
    auto start = SteadyClock::now();
    ASSERT_FALSE(io.Write(frame, 8, written));
    // The write returns without error after at least 8 + kWriteSlackMs - 1 ms.
    EXPECT_GE(ElapsedMs(start), 8 + kWriteSlackMs - 1);
    EXPECT_FALSE(io.Purge());
    // Output still queued after the write makes the purge flush both queues.
    EXPECT_EQ(flushedQueue, TCIOFLUSH);
    // After that purge nothing of ours waits any more.
    EXPECT_FALSE(io.Purge());
    // queuedOutput still reports 5, yet only input is flushed, so this choice comes from the
    // earlier purge and not from the count alone.
    EXPECT_EQ(flushedQueue, TCIFLUSH);
}

TEST_F(SerialPortSeam, WriteInPiecesStillWritesEverything) {
    calls.write = ChunkedWrite;
    writeChunk = 3;
    ASSERT_NE(OpenWith(), nullptr);
    PosixSerialPort& io = *port;
    const uint8_t frame[8] = {0x81, 0, 0, 0, 0, 0, 0, 0xAA};
    uint32_t written = 0;
    EXPECT_FALSE(io.Write(frame, 8, written));
    // written counts the whole frame even though it went out in pieces.
    EXPECT_EQ(written, 8u);
    EXPECT_EQ(pty.ReadMaster(8), std::vector<uint8_t>(frame, frame + 8));
}

TEST_F(SerialPortSeam, WriteThatCannotGoOutReportsShortWithinItsBound) {
    calls.write = StuckWrite;
    calls.poll = StuckPoll;
    ASSERT_NE(OpenWith(), nullptr);
    PosixSerialPort& io = *port;
    const uint8_t frame[8] = {};
    // Starts at 99 so the check shows Write resets the count to 0 and does not just leave it
    // untouched.
    uint32_t written = 99;
    auto start = SteadyClock::now();
    // The stuck write returns no error; the shortfall shows only in written.
    EXPECT_FALSE(io.Write(frame, 8, written));
    auto took = ElapsedMs(start);
    EXPECT_EQ(written, 0u);
    // The attempt lasts at least its bound, 8 + kWriteSlackMs - 1 ms, and ends well within one
    // second.
    EXPECT_GE(took, 8 + kWriteSlackMs - 1);
    EXPECT_LT(took, 1000);
}

TEST_F(SerialPortSeam, ReadErrorsFailAtOnce) {
    struct Case {
        ssize_t (*read)(int, void*, size_t);
        std::error_code error;
    };
    const Case cases[] = {
        {EioRead, std::make_error_code(std::errc::io_error)},
        {EndOfFileRead, PortError::HungUp},
    };
    for (const Case& c : cases) {
        // Each case swaps only read and opens a fresh port; the reset at the end frees the line
        // for the next case.
        calls.read = c.read;
        ASSERT_NE(OpenWith(), nullptr);
        ASSERT_TRUE(pty.WriteMaster(std::string("12345678")));
        uint8_t buf[8];
        uint32_t read = 0;
        auto start = SteadyClock::now();
        EXPECT_EQ(port->Read(buf, 8, read), c.error);
        // Under 100 ms even though eight bytes are waiting: the read error ends the read at once.
        EXPECT_LT(ElapsedMs(start), 100);
        port.reset();
    }
}

} // namespace
} // namespace klx::test
