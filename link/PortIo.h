#pragma once
// The serial port calls of a run, behind a seam so that tests can make each of them fail, write
// short or answer from a script.

#include <cstdint>
#include <string>
#include <system_error>

namespace klx {

using PortHandle = intptr_t;
inline constexpr PortHandle INVALID_HANDLE_VALUE = -1;

class PortIo {
public:
    virtual ~PortIo() = default;
    // Opens and configures the port (raw 8N1 at baud, DTR high, RTS low, exclusive).
    // INVALID_HANDLE_VALUE on any failure; why, when given, receives the system's reason.
    virtual PortHandle Open(const std::string& name, int32_t baud, std::error_code* why) = 0;
    virtual void Close(PortHandle h) = 0;
    // Each returns false when the call itself failed.
    virtual bool ClearCommError(PortHandle h) = 0;
    virtual bool PurgeComm(PortHandle h) = 0;
    virtual bool WriteFile(PortHandle h, const uint8_t* data, uint32_t count,
                           uint32_t& written) = 0;
    // Returns once all count bytes are there, or after 200 ms + 1 ms per requested byte with
    // what has arrived.
    virtual bool ReadFile(PortHandle h, uint8_t* data, uint32_t count, uint32_t& read) = 0;
};

// The operating system's serial port.
PortIo& SystemPortIo();

// Open and close through the operating system (the worker uses the PortIo of its environment).
PortHandle OpenComPort(const std::string& name, int32_t baud, std::error_code* why = nullptr);
void CloseComPort(PortHandle h);

} // namespace klx
