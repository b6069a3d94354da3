#pragma once
// The serial port on Windows (a COM port). Every system call goes through WinCalls, so a test
// can make any single one of them fail while the rest stay real. <windows.h> stays out of this
// header: its structures are only declared here.

#include "link/Port.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct _DCB;
struct _COMMTIMEOUTS;
struct _COMSTAT;

namespace klx {

struct WinCalls {
    // A named claim on a port among the programs that ask for it (a mutex named after the port);
    // null with ERROR_ACCESS_DENIED when another program holds it.
    void* (*claimPort)(const wchar_t* name);
    // CreateFileW for reading and writing, shared with nobody, existing devices only.
    void* (*createFile)(const wchar_t* path);
    int (*closeHandle)(void* h);
    int (*setupComm)(void* h, unsigned long inQueue, unsigned long outQueue);
    int (*getCommState)(void* h, _DCB* dcb);
    int (*setCommState)(void* h, _DCB* dcb);
    int (*setCommTimeouts)(void* h, _COMMTIMEOUTS* timeouts);
    int (*escapeCommFunction)(void* h, unsigned long function);
    int (*purgeComm)(void* h, unsigned long flags);
    int (*clearCommError)(void* h, unsigned long* errors, _COMSTAT* status);
    int (*writeFile)(void* h, const void* data, unsigned long count, unsigned long* written);
    int (*readFile)(void* h, void* data, unsigned long count, unsigned long* read);
    void (*sleep)(unsigned long ms);
    int (*getCommTimeouts)(void* h, _COMMTIMEOUTS* timeouts);
};

// The calls of the running system.
const WinCalls& RealWinCalls();

// The device path of a port name: "COM12", "com12" and "\\.\COM12" all give "\\.\COM12";
// nothing for a name that is not a COM port.
std::optional<std::wstring> ComDevicePath(const std::string& name);

// One open COM port.
class WinSerialPort : public Port {
public:
    // Opens and configures the port named; null with why set on failure. The line settings (the
    // DCB) and time-outs found at open are put back when the port closes, whatever became of
    // the run.
    static std::unique_ptr<WinSerialPort> Open(const std::string& name, int32_t baud,
                                               std::error_code& why,
                                               const WinCalls& calls = RealWinCalls(),
                                               const PortEvents& events = {});
    ~WinSerialPort() override;

    std::error_code ClearErrors() override;
    std::error_code Purge() override;
    std::error_code Write(const uint8_t* data, uint32_t count, uint32_t& written) override;
    std::error_code Read(uint8_t* data, uint32_t count, uint32_t& read) override;

    // The port's settings as it was found; defined where <windows.h> is.
    struct FoundSettings;

private:
    WinSerialPort(const WinCalls& calls, void* handle, void* claim,
                  std::unique_ptr<FoundSettings> found, const PortEvents& events);
    // Bytes written but not yet sent, or nothing when the port cannot tell.
    std::optional<uint32_t> OutputQueued();

    WinCalls calls_;
    void* handle_;
    void* claim_;
    std::unique_ptr<FoundSettings> found_;
    PortEvents events_;
    // The last write ended with bytes still queued; see Purge.
    bool outputPending_ = false;
};

} // namespace klx
