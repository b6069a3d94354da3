#pragma once
// The serial port of a run, behind a seam so that tests can make each call fail, write short or
// answer from a script. A PortOpener makes ports by name; each Port is one open port and closes
// it when it goes. Nothing above this header knows which transport or operating system is behind
// a port.
//
// An opener may be used by several runs at once on different ports; calls on one port come from
// one thread at a time.

#include "link/PortEvents.h"

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace klx {

// A read of n bytes returns as soon as all n are there, or after this plus 1 ms per requested
// byte with what has arrived by then.
inline constexpr int32_t kReadConstantMs = 200;
// A write of n bytes returns once its bytes have left, or after 1 ms per byte plus this with
// what left by then.
inline constexpr int32_t kWriteSlackMs = 100;

// The longest a read of count bytes may wait.
constexpr int64_t ReadDeadlineMs(uint32_t count) {
    return int64_t{kReadConstantMs} + int64_t{count};
}
// The longest a write of count bytes may take.
constexpr int64_t WriteDeadlineMs(uint32_t count) {
    return int64_t{count} + int64_t{kWriteSlackMs};
}

// What a port has to say about itself once it is open, for the run's report.
enum class PortRemarkKind {
    RoundTripMs, // value: the round trip of a network port, in ms
    // value: the COM-PORT-OPTION command (1 to 5) the server did not confirm, or one it
    // confirmed with another value than asked (comport::RemarkValue has both values)
    SettingUnconfirmed,
};

struct PortRemark {
    PortRemarkKind kind;
    int32_t value;
    bool operator==(const PortRemark&) const = default;
};

// One open port; the destructor closes it. Each call returns the system's reason when the call
// itself failed, nothing otherwise (a short read or write is no failure).
class Port {
public:
    virtual ~Port() = default;
    Port() = default;
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    // Clears line errors; fails when the device is no longer usable.
    virtual std::error_code ClearErrors() = 0;
    // Drops what has arrived and what of ours has not yet left.
    virtual std::error_code Purge() = 0;
    // Returns once the bytes have gone out, or by WriteDeadlineMs with what went out by then.
    virtual std::error_code Write(const uint8_t* data, uint32_t count, uint32_t& written) = 0;
    // Returns once all count bytes are there, or by ReadDeadlineMs with what has arrived.
    virtual std::error_code Read(uint8_t* data, uint32_t count, uint32_t& read) = 0;
    // Remarks about the port as it was opened; a serial port has none. A port that wraps
    // another passes its remarks on.
    virtual std::vector<PortRemark> Remarks() const { return {}; }
};

// Makes ports by name.
class PortOpener {
public:
    virtual ~PortOpener() = default;
    // Opens and configures the port: raw 8N1 at baud, DTR high, RTS low, exclusive. Null on
    // failure, with why set; stop is the run's Cancel, which ends an open that has not completed
    // (why is then PortError::Cancelled).
    virtual std::unique_ptr<Port> Open(const std::string& name, int32_t baud, std::stop_token stop,
                                       std::error_code& why) = 0;
    // Opens as Open does, and the port reports its control events through events while it is
    // open. An opener whose ports report nothing keeps this default; one that wraps another
    // passes the events on.
    virtual std::unique_ptr<Port> OpenReporting(const std::string& name, int32_t baud,
                                                std::stop_token stop, const PortEvents& events,
                                                std::error_code& why) {
        (void)events;
        return Open(name, baud, std::move(stop), why);
    }
};

} // namespace klx
