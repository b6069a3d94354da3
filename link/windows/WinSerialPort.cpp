#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "link/windows/WinSerialPort.h"

#include "link/PortError.h"
#include "link/PortFactory.h"
#include "link/windows/WinError.h"
#include "link/windows/WinText.h"

namespace klx {

namespace {

// Large enough for the longest record line and its echo several times over.
constexpr DWORD kQueueBytes = 4096;

void* RealClaimPort(const wchar_t* name) {
    HANDLE claim = ::CreateMutexW(nullptr, FALSE, name);
    if (claim && ::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(claim);
        ::SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return claim;
}
void* RealCreateFile(const wchar_t* path) {
    // No sharing: a COM port has one owner at a time, and a second opener is refused.
    return ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}
int RealCloseHandle(void* h) {
    return ::CloseHandle(h);
}
int RealSetupComm(void* h, unsigned long in, unsigned long out) {
    return ::SetupComm(h, in, out);
}
int RealGetCommState(void* h, _DCB* dcb) {
    return ::GetCommState(h, dcb);
}
int RealSetCommState(void* h, _DCB* dcb) {
    return ::SetCommState(h, dcb);
}
int RealSetCommTimeouts(void* h, _COMMTIMEOUTS* timeouts) {
    return ::SetCommTimeouts(h, timeouts);
}
int RealEscapeCommFunction(void* h, unsigned long function) {
    return ::EscapeCommFunction(h, function);
}
int RealPurgeComm(void* h, unsigned long flags) {
    return ::PurgeComm(h, flags);
}
int RealClearCommError(void* h, unsigned long* errors, _COMSTAT* status) {
    return ::ClearCommError(h, errors, status);
}
int RealWriteFile(void* h, const void* data, unsigned long count, unsigned long* written) {
    return ::WriteFile(h, data, count, written, nullptr);
}
int RealReadFile(void* h, void* data, unsigned long count, unsigned long* read) {
    return ::ReadFile(h, data, count, read, nullptr);
}
void RealSleep(unsigned long ms) {
    ::Sleep(ms);
}
int RealGetCommTimeouts(void* h, _COMMTIMEOUTS* timeouts) {
    return ::GetCommTimeouts(h, timeouts);
}

// A driver without modem lines (a null-modem emulation, Wine over a pseudo-terminal) refuses
// these requests; that is no reason to refuse the port.
bool IsModemLineRefusal(DWORD error) {
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_PARAMETER || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// The reason of the call that just failed; a call that fails without one has lost its device.
std::error_code LastError() {
    const DWORD error = ::GetLastError();
    if (error == ERROR_SUCCESS)
        return PortError::HungUp;
    return WindowsError(error);
}

} // namespace

const WinCalls& RealWinCalls() {
    static const WinCalls calls{
        RealClaimPort,    RealCreateFile,      RealCloseHandle,     RealSetupComm,
        RealGetCommState, RealSetCommState,    RealSetCommTimeouts, RealEscapeCommFunction,
        RealPurgeComm,    RealClearCommError,  RealWriteFile,       RealReadFile,
        RealSleep,        RealGetCommTimeouts,
    };
    return calls;
}

std::optional<std::wstring> ComDevicePath(const std::string& name) {
    std::string_view rest = name;
    constexpr std::string_view kDevicePrefix = "\\\\.\\";
    if (rest.starts_with(kDevicePrefix))
        rest.remove_prefix(kDevicePrefix.size());
    if (rest.size() < 4)
        return std::nullopt;
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (upper(rest[0]) != 'C' || upper(rest[1]) != 'O' || upper(rest[2]) != 'M')
        return std::nullopt;
    std::string_view digits = rest.substr(3);
    // COM0 does not exist, a leading zero names no port either, and Windows numbers its ports
    // below 10000.
    if (digits.size() > 4 || digits[0] == '0')
        return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    // The device namespace prefix is needed from COM10 on and harmless below.
    return L"\\\\.\\COM" + WideFromUtf8(digits);
}

struct WinSerialPort::FoundSettings {
    DCB dcb{};
    COMMTIMEOUTS timeouts{};
    bool haveTimeouts = false;
};

namespace {

// Puts the port's line settings and time-outs back as they were found; failures are ignored,
// the port is being closed anyway.
void RestoreSettings(const WinCalls& calls, HANDLE h, WinSerialPort::FoundSettings& found) {
    calls.setCommState(h, &found.dcb);
    if (found.haveTimeouts)
        calls.setCommTimeouts(h, &found.timeouts);
}

} // namespace

WinSerialPort::WinSerialPort(const WinCalls& calls, void* handle, void* claim,
                             std::unique_ptr<FoundSettings> found, const PortEvents& events)
    : calls_(calls), handle_(handle), claim_(claim), found_(std::move(found)), events_(events) {}

std::unique_ptr<WinSerialPort> WinSerialPort::Open(const std::string& name, int32_t baud,
                                                   std::error_code& why, const WinCalls& calls,
                                                   const PortEvents& events) {
    HANDLE h = INVALID_HANDLE_VALUE;
    HANDLE claim = nullptr;
    auto found = std::make_unique<FoundSettings>();
    // Set once the port's own settings may have been changed.
    bool changed = false;
    auto fail = [&](DWORD error) {
        if (changed)
            RestoreSettings(calls, h, *found);
        if (h != INVALID_HANDLE_VALUE)
            calls.closeHandle(h);
        if (claim)
            calls.closeHandle(claim);
        why = error != ERROR_SUCCESS ? WindowsError(error)
                                     : std::make_error_code(std::errc::io_error);
        return nullptr;
    };
    why.clear();

    if (baud <= 0)
        return fail(ERROR_INVALID_PARAMETER);
    const std::optional<std::wstring> path = ComDevicePath(name);
    if (!path)
        return fail(ERROR_INVALID_NAME);

    // Windows itself opens a COM port for one program at a time, but some drivers (and Wine)
    // let a second opener in, whose exchanges would then steal the replies of a running update.
    // The claim keeps out every program that asks for it, like the lock on other systems.
    const std::wstring claimName = L"Global\\klx56-port-" + path->substr(4);
    claim = calls.claimPort(claimName.c_str());
    if (!claim)
        return fail(::GetLastError());

    h = calls.createFile(path->c_str());
    if (h == INVALID_HANDLE_VALUE)
        return fail(::GetLastError());
    if (!calls.setupComm(h, kQueueBytes, kQueueBytes))
        return fail(::GetLastError());

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!calls.getCommState(h, &dcb))
        return fail(::GetLastError());
    found->dcb = dcb;
    // A driver that cannot tell its time-outs keeps the ones this port sets.
    found->haveTimeouts = calls.getCommTimeouts(h, &found->timeouts) != 0;
    // 8N1 without flow control or character processing, so every byte value passes unchanged.
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
    // A refusal may still have changed some of the settings.
    changed = true;
    if (!calls.setCommState(h, &dcb))
        return fail(::GetLastError());
    events.Report(LineSettingsEvent{baud, 8, 'N', 1});

    // A read returns once all requested bytes are there, or after 200 ms plus 1 ms per requested
    // byte with what has arrived; a write gives up after 1 ms per byte plus the slack.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 1;
    timeouts.ReadTotalTimeoutConstant = kReadConstantMs;
    timeouts.WriteTotalTimeoutMultiplier = 1;
    timeouts.WriteTotalTimeoutConstant = kWriteSlackMs;
    if (!calls.setCommTimeouts(h, &timeouts))
        return fail(::GetLastError());

    // The DCB asks for the same lines; said once more explicitly for drivers that apply the DCB's
    // line states only on the next change.
    bool modemLines = true;
    for (DWORD function : {static_cast<DWORD>(SETDTR), static_cast<DWORD>(CLRRTS)})
        if (!calls.escapeCommFunction(h, function)) {
            const DWORD error = ::GetLastError();
            if (!IsModemLineRefusal(error))
                return fail(error);
            modemLines = false;
        }
    events.Report(ModemLinesEvent{true, false, modemLines});

    return std::unique_ptr<WinSerialPort>(
        new WinSerialPort(calls, h, claim, std::move(found), events));
}

WinSerialPort::~WinSerialPort() {
    // The next program on this port finds it as it was, after a failed run as much as after a
    // good one.
    RestoreSettings(calls_, handle_, *found_);
    calls_.closeHandle(handle_);
    if (claim_)
        calls_.closeHandle(claim_);
}

std::error_code WinSerialPort::ClearErrors() {
    // Line errors (overrun, framing) are cleared and otherwise ignored: the exchange that
    // follows checks its reply. A removed adapter makes the call itself fail.
    DWORD errors = 0;
    COMSTAT status{};
    if (!calls_.clearCommError(handle_, &errors, &status))
        return LastError();
    return {};
}

std::optional<uint32_t> WinSerialPort::OutputQueued() {
    DWORD errors = 0;
    COMSTAT status{};
    if (!calls_.clearCommError(handle_, &errors, &status))
        return std::nullopt;
    return status.cbOutQue;
}

std::error_code WinSerialPort::Purge() {
    // Output still queued (a write that ran out of time) goes with the input. Output that has
    // left is not touched: a driver over a pseudo-terminal drops with it what the far end has
    // received but not yet read.
    DWORD flags = PURGE_RXCLEAR | PURGE_RXABORT;
    if (outputPending_) {
        const std::optional<uint32_t> queued = OutputQueued();
        if (!queued || *queued > 0)
            flags |= PURGE_TXCLEAR | PURGE_TXABORT;
    }
    // What the purge drops is counted only for a listener: one more call per exchange otherwise.
    std::optional<uint32_t> waiting;
    if (events_.On()) {
        DWORD errors = 0;
        COMSTAT status{};
        if (calls_.clearCommError(handle_, &errors, &status))
            waiting = status.cbInQue;
    }
    if (!calls_.purgeComm(handle_, flags))
        return LastError();
    outputPending_ = false;
    events_.Report(PurgeEvent{waiting ? int64_t{*waiting} : kUnknownCount});
    return {};
}

std::error_code WinSerialPort::Write(const uint8_t* data, uint32_t count, uint32_t& written) {
    written = 0;
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(WriteDeadlineMs(count));
    outputPending_ = true;
    DWORD done = 0;
    if (!calls_.writeFile(handle_, data, count, &done)) {
        const std::error_code error = LastError();
        written = done;
        return error;
    }
    written = done;
    // Done once the bytes have gone out on the line, within the write's time: until then the
    // purge of the next exchange would still drop them.
    std::optional<uint32_t> queued;
    while ((queued = OutputQueued()) && *queued > 0 && ::GetTickCount64() < deadline)
        calls_.sleep(1);
    outputPending_ = !queued || *queued > 0;
    return {};
}

std::error_code WinSerialPort::Read(uint8_t* data, uint32_t count, uint32_t& read) {
    read = 0;
    if (count == 0)
        return {};
    // The port's time-outs give the deadline; one call waits for all of it.
    DWORD got = 0;
    const BOOL ok = calls_.readFile(handle_, data, count, &got);
    const std::error_code error = ok ? std::error_code() : LastError();
    read = got;
    return error;
}

std::string SystemPortPath(const std::string& name) {
    return name;
}

std::unique_ptr<Port> OpenSystemSerialPort(const std::string& name, int32_t baud,
                                           std::error_code& why, const PortEvents& events) {
    return WinSerialPort::Open(name, baud, why, RealWinCalls(), events);
}

} // namespace klx
