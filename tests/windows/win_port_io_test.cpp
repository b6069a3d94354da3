// The COM port against scripted system calls (what it asks of Windows, what it makes of each
// failure) and against the real API (names, missing ports).

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "app/ReasonPortOpener.h"
#include "link/PortFactory.h"
#include "link/windows/WinError.h"
#include "link/windows/WinSerialPort.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace klx {
namespace {

// The system as the fake calls see it; one test at a time.
struct FakeSystem {
    // Every fake call appends its name here in the order made, Sleep and CloseHandle included, so
    // a test can compare the exact sequence.
    std::vector<std::string> calls;
    // The call that fails, and with what.
    std::string failing;
    // Set with SetLastError when the call named in failing runs, so the port code reads it as it
    // would a real system error.
    DWORD failure = 0;
    // The port's settings as the fake system holds them: GetCommState copies them out,
    // SetCommState overwrites them, so a test can compare them with what the port found.
    DCB dcb{};
    COMMTIMEOUTS timeouts{};
    std::vector<DWORD> escapes;
    std::vector<DWORD> purges;
    std::vector<DWORD> outQueue; // successive answers of ClearCommError; the last one stays
    // The device paths CreateFileW was asked for, recorded even when the open fails.
    std::vector<std::wstring> opened;
    // Raised by the claim and by CreateFileW when they succeed, lowered by each CloseHandle; zero
    // after a test means every handle given out was closed.
    int handlesOpen = 0;
};
// The lambdas in kFakeCalls capture nothing, so they reach the current test's FakeSystem through
// this pointer, which SetUp sets and TearDown clears.
FakeSystem* fake = nullptr;

// The handles the fake claim and fake CreateFileW give out; every fake ignores the handle passed
// back to it, so only the count in handlesOpen tracks them.
HANDLE const kPortHandle = reinterpret_cast<HANDLE>(0x40);
HANDLE const kClaimHandle = reinterpret_cast<HANDLE>(0x80);

// Logs the call first, so a call made to fail still appears in calls; a failing name that matches
// no call lets every call succeed.
bool Fails(const char* call) {
    fake->calls.push_back(call);
    if (fake->failing == call) {
        ::SetLastError(fake->failure);
        return true;
    }
    return false;
}

// One entry per system call the port makes, in the order of WinCalls's members, since the
// aggregate is initialised by position.
const WinCalls kFakeCalls{
    [](const wchar_t*) -> void* {
        if (Fails("claim"))
            return nullptr;
        ++fake->handlesOpen;
        return kClaimHandle;
    },
    [](const wchar_t* path) -> void* {
        // Recorded before the failure check, so a refused open still shows which path was asked
        // for.
        fake->opened.push_back(path);
        if (Fails("CreateFileW"))
            return INVALID_HANDLE_VALUE;
        ++fake->handlesOpen;
        return kPortHandle;
    },
    [](void*) -> int {
        fake->calls.push_back("CloseHandle");
        --fake->handlesOpen;
        return TRUE;
    },
    [](void*, unsigned long, unsigned long) -> int { return !Fails("SetupComm"); },
    [](void*, _DCB* dcb) -> int {
        *dcb = fake->dcb;
        // The DCB is copied out before the failure check, as on the real call the caller cannot
        // rely on it after a failure.
        return !Fails("GetCommState");
    },
    [](void*, _DCB* dcb) -> int {
        // The fake takes the new DCB even when it then reports failure, which is how the restore
        // test models a refused SetCommState that changed some settings anyway.
        fake->dcb = *dcb;
        return !Fails("SetCommState");
    },
    [](void*, _COMMTIMEOUTS* timeouts) -> int {
        // As with SetCommState, the time-outs are kept even when the call is made to fail.
        fake->timeouts = *timeouts;
        return !Fails("SetCommTimeouts");
    },
    [](void*, unsigned long function) -> int {
        // Recorded before the failure check, so a refused escape still counts toward the two the
        // driver test expects.
        fake->escapes.push_back(function);
        return !Fails("EscapeCommFunction");
    },
    [](void*, unsigned long flags) -> int {
        fake->purges.push_back(flags);
        return !Fails("PurgeComm");
    },
    [](void*, unsigned long* errors, _COMSTAT* status) -> int {
        *errors = 0;
        *status = {};
        // Each call takes the first answer and drops it while more are left: {7, 3, 0} answers 7,
        // then 3, then 0 for good; an empty list answers 0.
        if (!fake->outQueue.empty()) {
            status->cbOutQue = fake->outQueue.front();
            if (fake->outQueue.size() > 1)
                fake->outQueue.erase(fake->outQueue.begin());
        }
        return !Fails("ClearCommError");
    },
    [](void*, const void*, unsigned long count, unsigned long* written) -> int {
        *written = count;
        // Claims every byte was written at once; how long they stay queued is told only through
        // ClearCommError.
        return !Fails("WriteFile");
    },
    [](void*, void* data, unsigned long count, unsigned long* read) -> int {
        // Fills the whole buffer and reports every requested byte read.
        std::memset(data, 0x5A, count);
        *read = count;
        return !Fails("ReadFile");
    },
    [](unsigned long ms) {
        fake->calls.push_back("Sleep");
        // The write's deadline is real time; a real pause keeps its loop from spinning.
        ::Sleep(ms);
    },
    [](void*, _COMMTIMEOUTS* timeouts) -> int {
        *timeouts = fake->timeouts;
        return !Fails("GetCommTimeouts");
    },
};

class WinSerialPortTest : public testing::Test {
protected:
    // Each test's own FakeSystem; system = {} inside a test resets it in place, so fake keeps
    // pointing at it.
    void SetUp() override { fake = &system; }
    void TearDown() override { fake = nullptr; }

    // Every open in this fixture asks for 9600 baud and goes through the fake calls.
    std::unique_ptr<WinSerialPort> Open(const std::string& name, std::error_code& why) {
        return WinSerialPort::Open(name, 9600, why, kFakeCalls);
    }

    FakeSystem system;
    std::error_code why;
};

TEST_F(WinSerialPortTest,
       OpensAtNineThousandSixHundredEightNoneOneWithDtrOnRtsOffAndTheReadDeadline) {
    // The fake starts with flow control, even parity and RTS handshaking on, so the checks below
    // show that the open clears them rather than finding them already off.
    system.dcb.fOutxCtsFlow = TRUE;
    system.dcb.fOutX = TRUE;
    system.dcb.fParity = TRUE;
    system.dcb.Parity = EVENPARITY;
    system.dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    std::unique_ptr<WinSerialPort> port = Open("COM12", why);
    ASSERT_NE(port, nullptr);
    // The name COM12 becomes the device path \\.\COM12.
    EXPECT_EQ(system.opened, std::vector<std::wstring>{L"\\\\.\\COM12"});
    EXPECT_EQ(system.dcb.BaudRate, 9600u);
    EXPECT_EQ(system.dcb.ByteSize, 8);
    EXPECT_EQ(system.dcb.Parity, NOPARITY);
    EXPECT_EQ(system.dcb.StopBits, ONESTOPBIT);
    EXPECT_FALSE(system.dcb.fParity);
    EXPECT_TRUE(system.dcb.fBinary);
    EXPECT_FALSE(system.dcb.fOutxCtsFlow);
    EXPECT_FALSE(system.dcb.fOutxDsrFlow);
    EXPECT_FALSE(system.dcb.fOutX);
    EXPECT_FALSE(system.dcb.fInX);
    EXPECT_FALSE(system.dcb.fNull);
    EXPECT_FALSE(system.dcb.fAbortOnError);
    EXPECT_EQ(system.dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    EXPECT_EQ(system.dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    // 200 ms plus 1 ms per requested byte, all of it in one call.
    EXPECT_EQ(system.timeouts.ReadIntervalTimeout, 0u);
    EXPECT_EQ(system.timeouts.ReadTotalTimeoutConstant, 200u);
    EXPECT_EQ(system.timeouts.ReadTotalTimeoutMultiplier, 1u);
    // Writes are allowed 1 ms per byte as well.
    EXPECT_EQ(system.timeouts.WriteTotalTimeoutMultiplier, 1u);
    // DTR is raised before RTS is cleared, in this order.
    EXPECT_EQ(system.escapes, (std::vector<DWORD>{SETDTR, CLRRTS}));
    // Closing the port closes both the claim and the port handle.
    port.reset();
    EXPECT_EQ(system.handlesOpen, 0);
}

TEST_F(WinSerialPortTest, EveryFailingStepOfTheOpenClosesWhatItOpenedAndGivesTheReason) {
    struct Case {
        const char* call;
        DWORD error;
        std::errc condition;
    };
    const Case cases[] = {
        {"claim", ERROR_ACCESS_DENIED, std::errc::device_or_resource_busy},
        {"CreateFileW", ERROR_ACCESS_DENIED, std::errc::device_or_resource_busy},
        {"CreateFileW", ERROR_SHARING_VIOLATION, std::errc::device_or_resource_busy},
        {"CreateFileW", ERROR_FILE_NOT_FOUND, std::errc::no_such_file_or_directory},
        {"SetupComm", ERROR_GEN_FAILURE, std::errc{}},
        {"GetCommState", ERROR_GEN_FAILURE, std::errc{}},
        {"SetCommState", ERROR_INVALID_PARAMETER, std::errc{}},
        {"SetCommTimeouts", ERROR_GEN_FAILURE, std::errc{}},
        {"EscapeCommFunction", ERROR_GEN_FAILURE, std::errc{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.error));
        // A fresh fake for each case, so earlier calls, handles or a DCB left changed cannot carry
        // over.
        system = {};
        system.failing = c.call;
        system.failure = c.error;
        EXPECT_EQ(Open("COM5", why), nullptr);
        EXPECT_EQ(system.handlesOpen, 0);
        // The code keeps the exact Windows error; for access, sharing and missing-file errors it
        // must also compare equal to the portable condition, while the other cases leave condition
        // empty and skip that check.
        EXPECT_EQ(why, WindowsError(c.error));
        if (c.condition != std::errc{}) {
            EXPECT_EQ(why, c.condition);
        }
        EXPECT_FALSE(why.message().empty());
    }
}

// The next program finds the port as it was: the DCB and the time-outs come back when the port
// closes, and when an open fails after it began to change them (a refused SetCommState may have
// changed some of them too).
TEST_F(WinSerialPortTest, PutsBackTheSettingsItFoundAtCloseAndAfterAFailedOpen) {
    // Settings unlike the ones the open sets, so a restore that did not happen would show in the
    // byte comparison below.
    DCB found{};
    found.DCBlength = sizeof found;
    found.BaudRate = 115200;
    found.ByteSize = 7;
    found.Parity = EVENPARITY;
    found.fOutxCtsFlow = TRUE;
    found.fRtsControl = RTS_CONTROL_HANDSHAKE;
    COMMTIMEOUTS foundTimeouts{};
    foundTimeouts.ReadIntervalTimeout = MAXDWORD;
    foundTimeouts.WriteTotalTimeoutConstant = 5000;
    // The first entry matches no call, so the open succeeds and the restore happens at close.
    for (const char* failing : {"", "SetCommState", "SetCommTimeouts", "EscapeCommFunction"}) {
        SCOPED_TRACE(failing);
        system = {};
        system.dcb = found;
        system.timeouts = foundTimeouts;
        system.failing = failing;
        system.failure = ERROR_GEN_FAILURE;
        std::unique_ptr<WinSerialPort> port = Open("COM5", why);
        if (*failing == '\0') {
            ASSERT_NE(port, nullptr) << why.message();
            EXPECT_EQ(system.dcb.BaudRate, 9600u);
            EXPECT_EQ(system.timeouts.ReadTotalTimeoutConstant, 200u);
            port.reset();
        } else {
            EXPECT_EQ(port, nullptr);
        }
        // Compared byte for byte, so any field left changed by the open fails the check.
        EXPECT_EQ(std::memcmp(&system.dcb, &found, sizeof found), 0);
        EXPECT_EQ(std::memcmp(&system.timeouts, &foundTimeouts, sizeof foundTimeouts), 0);
        EXPECT_EQ(system.handlesOpen, 0);
    }
}

TEST_F(WinSerialPortTest, ADriverWithoutModemLinesIsNoReasonToRefuseThePort) {
    // With each of these three refusals from EscapeCommFunction the open still succeeds, and both
    // escapes are still attempted.
    for (DWORD refusal : {ERROR_INVALID_FUNCTION, ERROR_NOT_SUPPORTED, ERROR_INVALID_PARAMETER}) {
        system = {};
        system.failing = "EscapeCommFunction";
        system.failure = refusal;
        std::unique_ptr<WinSerialPort> port = Open("COM5", why);
        EXPECT_NE(port, nullptr) << refusal;
        EXPECT_EQ(system.escapes.size(), 2u);
    }
}

TEST_F(WinSerialPortTest, ANameThatIsNotAComPortIsRefusedBeforeAnythingIsOpened) {
    EXPECT_EQ(Open("/dev/ttyUSB0", why), nullptr);
    EXPECT_EQ(why, std::errc::invalid_argument);
    // Not even the claim was tried: the name is checked before any system call.
    EXPECT_TRUE(system.calls.empty());
    EXPECT_NE(ExplainOpenError("/dev/ttyUSB0", why).find("not the name of a serial port"),
              std::string::npos);
}

TEST_F(WinSerialPortTest, WriteWaitsUntilItsBytesHaveLeftAndPurgeDropsOnlyWhatIsStillQueued) {
    std::unique_ptr<WinSerialPort> port = Open("COM5", why);
    ASSERT_NE(port, nullptr);
    WinSerialPort& io = *port;
    const uint8_t frame[7] = {};
    uint32_t written = 0;

    // Only the calls of the write itself are compared.
    system.calls.clear();
    // WriteFile, then ClearCommError sees 7 bytes queued and sleeps, sees 3 and sleeps, sees 0 and
    // returns: exactly the six calls expected.
    system.outQueue = {7, 3, 0};
    ASSERT_FALSE(io.Write(frame, 7, written));
    EXPECT_EQ(written, 7u);
    EXPECT_EQ(system.calls,
              (std::vector<std::string>{"WriteFile", "ClearCommError", "Sleep", "ClearCommError",
                                        "Sleep", "ClearCommError"}));
    // Sent completely: the purge leaves the output alone (over a pseudo-terminal it would drop
    // what the far end has not read yet).
    ASSERT_FALSE(io.Purge());
    // Nothing was left queued, so only the receive side is cleared.
    EXPECT_EQ(system.purges.back(), static_cast<DWORD>(PURGE_RXCLEAR | PURGE_RXABORT));

    // A write whose bytes are still queued when its time is up: the purge asks, and drops them.
    system.outQueue = {5};
    // A single answer of 5 stays for good, so the bytes never leave; the write still gives no
    // error once its real-time deadline passes.
    ASSERT_FALSE(io.Write(frame, 7, written));
    system.outQueue = {5};
    // The purge asks ClearCommError, sees 5 bytes still queued and clears the transmit side too.
    ASSERT_FALSE(io.Purge());
    EXPECT_EQ(system.purges.back(),
              static_cast<DWORD>(PURGE_RXCLEAR | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_TXABORT));
}

// Each case opens the port cleanly through ReasonPortOpener, then makes one call fail; the
// exchange returns the Windows error, and the opener keeps a reason for COM5 naming the call and
// its wording.
TEST_F(WinSerialPortTest, AFailingCallFailsTheExchangeAndKeepsTheSystemsReason) {
    struct Case {
        const char* call;
        const char* words;
        std::function<std::error_code(Port&)> use;
    };
    const Case cases[] = {
        {"ReadFile", "reading from the port",
         [](Port& p) {
             uint8_t b[4];
             uint32_t n = 0;
             return p.Read(b, 4, n);
         }},
        {"WriteFile", "writing to the port",
         [](Port& p) {
             const uint8_t b[4] = {};
             uint32_t n = 0;
             return p.Write(b, 4, n);
         }},
        {"ClearCommError", "clearing the port's errors", [](Port& p) { return p.ClearErrors(); }},
        {"PurgeComm", "clearing the port", [](Port& p) { return p.Purge(); }},
    };
    // A factory whose opener uses the fake calls; the stop token it is given goes unused.
    PortFactory fakePorts(
        [](const std::string& name, int32_t baud, std::stop_token, std::error_code& why) {
            return std::unique_ptr<Port>(WinSerialPort::Open(name, baud, why, kFakeCalls));
        },
        {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The fake is reset before the open, and failing is set only after it, so the open itself
        // succeeds.
        system = {};
        ReasonPortOpener reasons(fakePorts);
        std::unique_ptr<Port> port = reasons.Open("COM5", 9600, {}, why);
        ASSERT_NE(port, nullptr);
        system.failing = c.call;
        system.failure = ERROR_NOT_READY;
        EXPECT_EQ(c.use(*port), WindowsError(ERROR_NOT_READY));
        const auto reason = reasons.Reason("COM5");
        ASSERT_TRUE(reason);
        // For ReadFile this reads "failed in ReadFile (reading from the port): " followed by the
        // system's text for ERROR_NOT_READY.
        const std::string step = std::string("failed in ") + c.call + " (" + c.words + "): ";
        EXPECT_NE(reason->find(step + WindowsErrorText(ERROR_NOT_READY)), std::string::npos)
            << *reason;
        port.reset();
        EXPECT_EQ(system.handlesOpen, 0);
    }
}

TEST(ComDevicePath, TakesTheNamesUsersGiveAndRefusesTheRest) {
    struct Case {
        const char* name;
        const wchar_t* path; // null: refused
    };
    const Case cases[] = {
        {"COM1", L"\\\\.\\COM1"},
        {"COM12", L"\\\\.\\COM12"},
        {"com7", L"\\\\.\\COM7"},
        {"\\\\.\\COM12", L"\\\\.\\COM12"},
        {"COM256", L"\\\\.\\COM256"},
        {"COM", nullptr},
        {"COM0", nullptr},
        {"COM05", nullptr},
        {"COM1 ", nullptr},
        {"COM1a", nullptr},
        {"LPT1", nullptr},
        {"/dev/ttyUSB0", nullptr},
        {"", nullptr},
        {"\\\\.\\", nullptr},
        {"\\\\?\\COM3", nullptr},
        {"COM1234", L"\\\\.\\COM1234"},
        {"COM12345", nullptr},
    };
    for (const Case& c : cases) {
        const auto path = ComDevicePath(c.name);
        if (c.path)
            EXPECT_EQ(path, std::wstring(c.path)) << c.name;
        else
            EXPECT_FALSE(path) << c.name;
    }
}

// The real API, under Wine or on Windows: a port that is not there.
TEST(WinSerialPortSystem, APortThatDoesNotExistIsReportedAsSuch) {
    std::error_code why;
    // Without fake calls the real system is asked; the test takes COM231 to be absent.
    EXPECT_EQ(WinSerialPort::Open("COM231", 9600, why), nullptr);
    EXPECT_EQ(why, std::errc::no_such_file_or_directory) << why.message();
    const std::string text = ExplainOpenError("COM231", why);
    EXPECT_NE(text.find("no such port"), std::string::npos) << text;
    // A second try finds the port's claim released.
    EXPECT_EQ(OpenSystemSerialPort("COM231", 9600, why), nullptr);
    // Had the first open left its claim held, this second open would fail for another reason than
    // the missing port.
    EXPECT_EQ(why, std::errc::no_such_file_or_directory) << why.message();
}

} // namespace
} // namespace klx
