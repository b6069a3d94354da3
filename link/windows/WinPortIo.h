#pragma once
// The serial port on Windows (a COM port). Every system call goes through WinCalls, so a test
// can make any single one of them fail while the rest stay real. <windows.h> stays out of this
// header: its structures are only declared here.

#include "link/PortIo.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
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
};

// The calls of the running system.
const WinCalls& RealWinCalls();

// The read deadline is the same as on other systems: this plus 1 ms per requested byte.
inline constexpr uint32_t kWinReadConstantMs = 200;
// Extra time a write may take beyond 1 ms per byte before it reports what went out so far.
inline constexpr uint32_t kWinWriteSlackMs = 100;

// The device path of a port name: "COM12", "com12" and "\\.\COM12" all give "\\.\COM12";
// nothing for a name that is not a COM port.
std::optional<std::wstring> ComDevicePath(const std::string& name);

class WinPortIo : public PortIo {
public:
    explicit WinPortIo(const WinCalls& calls = RealWinCalls()) : calls_(calls) {}

    PortHandle Open(const std::string& name, int32_t baud, std::error_code* why) override;
    void Close(PortHandle h) override;
    bool ClearErrors(PortHandle h) override;
    bool Purge(PortHandle h) override;
    bool Write(PortHandle h, const uint8_t* data, uint32_t count, uint32_t& written) override;
    bool Read(PortHandle h, uint8_t* data, uint32_t count, uint32_t& read) override;

private:
    void NoteOutputPending(PortHandle h, bool pending);
    void KeepClaim(PortHandle h, void* claim);
    void* TakeClaim(PortHandle h);
    bool MayHaveOutputPending(PortHandle h);
    // Bytes written but not yet sent, or nothing when the port cannot tell.
    std::optional<uint32_t> OutputQueued(PortHandle h);

    WinCalls calls_;
    // Ports whose last write ended with bytes still queued; see Purge.
    std::mutex pendingMutex_;
    std::set<PortHandle> outputPending_;
    std::mutex claimsMutex_;
    std::map<PortHandle, void*> claims_;
};

} // namespace klx
