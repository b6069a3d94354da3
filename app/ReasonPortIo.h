#pragma once
// The failure texts of a run say only that a port could not be opened or used. This port keeps
// the operating system's reason of the first such failure so that both front ends can add it.

#include "link/PortIo.h"

#include <mutex>
#include <optional>
#include <string>
#include <system_error>

namespace klx {

class ReasonPortIo : public PortIo {
public:
    explicit ReasonPortIo(PortIo& inner) : inner_(inner) {}

    PortHandle Open(const std::string& name, int32_t baud, std::error_code* why) override;
    void Close(PortHandle h) override;
    bool ClearErrors(PortHandle h) override;
    bool Purge(PortHandle h) override;
    bool Write(PortHandle h, const uint8_t* data, uint32_t count, uint32_t& written) override;
    bool Read(PortHandle h, uint8_t* data, uint32_t count, uint32_t& read) override;

    // Why the port could not be opened, or which call failed on it and why, with a hint;
    // nothing when the port never failed.
    std::optional<std::string> Reason(const std::string& port) const;
    // Forgets the failure before a new run.
    void Forget();

private:
    void Remember(const char* call, std::error_code error);

    PortIo& inner_;
    mutable std::mutex mutex_;
    std::optional<std::error_code> openError_;
    std::string failedCall_;
    std::error_code callError_;
};

// The operating system's reason with a hint of what to do about it.
std::string ExplainOpenError(const std::string& port, const std::error_code& why);

} // namespace klx
