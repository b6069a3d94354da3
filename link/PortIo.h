#pragma once
// The serial port calls of a run, behind a seam so that tests can make each of them fail, write
// short or answer from a script. Each operating system has its own implementation in its own
// folder (link/posix/, ...); nothing above this header knows which.
//
// An implementation may be used by several runs at once on different ports; calls on one port
// come from one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

namespace klx {

using PortHandle = intptr_t;
inline constexpr PortHandle kNoPort = -1;

class PortIo {
public:
    virtual ~PortIo() = default;
    // Opens and configures the port (raw 8N1 at baud, DTR high, RTS low, exclusive).
    // kNoPort on any failure; why, when given, receives the system's reason.
    virtual PortHandle Open(const std::string& name, int32_t baud, std::error_code* why) = 0;
    virtual void Close(PortHandle h) = 0;
    // Each returns false when the call itself failed.
    virtual bool ClearErrors(PortHandle h) = 0;
    // Drops what has arrived and what of ours has not yet left.
    virtual bool Purge(PortHandle h) = 0;
    // Returns once the bytes have gone out, or after 1 ms per byte (plus some slack) with what
    // went out by then.
    virtual bool Write(PortHandle h, const uint8_t* data, uint32_t count, uint32_t& written) = 0;
    // Returns once all count bytes are there, or after 200 ms + 1 ms per requested byte with
    // what has arrived.
    virtual bool Read(PortHandle h, uint8_t* data, uint32_t count, uint32_t& read) = 0;
};

// The operating system's serial port, a fresh instance for each owner.
std::unique_ptr<PortIo> MakeSystemPortIo();

} // namespace klx
