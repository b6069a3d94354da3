#pragma once
// The failure texts of a run say only that a port could not be opened or used. The ports of
// this opener keep the system's reason of the first such failure so that both front ends can
// add it.

#include "link/Port.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

namespace klx {

class ReasonPortOpener : public PortOpener {
public:
    // inner must outlive this opener; the ports it makes may outlive it.
    explicit ReasonPortOpener(PortOpener& inner);

    std::unique_ptr<Port> Open(const std::string& name, int32_t baud, std::stop_token stop,
                               std::error_code& why) override;
    std::unique_ptr<Port> OpenReporting(const std::string& name, int32_t baud, std::stop_token stop,
                                        const PortEvents& events, std::error_code& why) override;

    // Why the port could not be opened, or which call failed on it and why, with a hint;
    // nothing when the port never failed (a cancelled open is no failure of the port).
    std::optional<std::string> Reason(const std::string& port) const;
    // The system's reason of the first call that failed on a port; none when no call failed.
    std::error_code CallError() const;
    // Why the last open failed; none when no open failed.
    std::error_code OpenError() const;
    // Forgets the failure before a new run.
    void Forget();

    // What the first failure was, kept for both the opener and the ports it made.
    struct Failures {
        void RememberOpen(std::error_code error);
        void RememberCall(const char* call, std::error_code error);
        // A write that took only part of its bytes in its time; not a failure of the call,
        // but the one reason failure 11 has when no call failed ("WriteFile <> txCnt").
        void RememberShortWrite(uint32_t written, uint32_t count);

        mutable std::mutex mutex;
        std::optional<std::error_code> openError;
        const char* failedCall = nullptr;
        std::error_code callError;
        uint32_t shortWritten = 0;
        uint32_t shortCount = 0;
    };

private:
    PortOpener& inner_;
    std::shared_ptr<Failures> failures_;
};

// The operating system's reason with a hint of what to do about it.
std::string ExplainOpenError(const std::string& port, const std::error_code& why);

// Whether a failed open means that another program holds the port: the ports are opened
// exclusively, and a second open is refused as busy.
inline bool MeansPortHeld(const std::error_code& why) {
    return why == std::errc::device_or_resource_busy;
}

} // namespace klx
