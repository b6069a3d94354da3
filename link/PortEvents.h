#pragma once
// Control events: what happens on a port besides the data bytes (opening, line settings, modem
// lines, purges, reads and writes that ran into their deadline, Telnet and COM-PORT talk, a lost
// connection, closing, the link's tries), for a transcript a technician reads and for checks of
// the port. The ports and the link report them through PortEvents, which stamps each with the
// milliseconds since its run began on the run's clock and hands it to the run's ControlTap.
//
// Texts in an event (string_view) live only as long as the call: a tap that keeps an event
// copies them. Texts may come from outside (a port name, a server's address): show them through
// the terminal-text rule.

#include "link/Clock.h"

#include <cstdint>
#include <string_view>
#include <system_error>
#include <variant>

namespace klx {

// A port open asked by the link: the name as given, how long the open took, and why it failed
// (nothing when it is open).
struct OpenEvent {
    std::string_view name;
    int64_t tookMs = 0;
    std::error_code error;
    bool operator==(const OpenEvent&) const = default;
};

// A network port connected: the address its name resolved to and that answered ("127.0.0.1:4001",
// "[::1]:4001"), the lookup and connection time, and the handshake's round trip.
struct ConnectEvent {
    std::string_view address;
    int64_t tookMs = 0;
    int32_t roundTripMs = 0;
    bool operator==(const ConnectEvent&) const = default;
};

// The line settings a serial port was given (a network port of RFC 2217 reports its COM-PORT
// requests instead).
struct LineSettingsEvent {
    int32_t baud = 0;
    uint8_t dataBits = 8;
    char parity = 'N';
    uint8_t stopBits = 1;
    bool operator==(const LineSettingsEvent&) const = default;
};

// One step of a COM-PORT-OPTION setting: asked, acknowledged by the server with the value it set
// (which may differ from the one asked), or still unacknowledged when the port stopped waiting.
enum class ComPortStep : uint8_t { Request, Acknowledged, Unacknowledged };
struct ComPortEvent {
    ComPortStep step = ComPortStep::Request;
    uint8_t command = 0; // client numbering: 1 baud, 2 data size, 3 parity, 4 stop size, 5 control
    uint32_t value = 0;  // for Unacknowledged the value that was asked
    bool operator==(const ComPortEvent&) const = default;
};

// The modem lines as a port set them; supported is false where the port has none and refused
// the request (a pseudo-terminal, a device server's port without them).
struct ModemLinesEvent {
    bool dtr = false;
    bool rts = false;
    bool supported = true;
    bool operator==(const ModemLinesEvent&) const = default;
};

// A purge and how many received bytes it dropped, kUnknownCount where the port cannot tell.
inline constexpr int64_t kUnknownCount = -1;
struct PurgeEvent {
    int64_t dropped = kUnknownCount;
    bool operator==(const PurgeEvent&) const = default;
};

// A read or write that returned at its deadline with fewer bytes than asked.
enum class DeadlineCall : uint8_t { Read, Write };
struct DeadlineEvent {
    DeadlineCall call = DeadlineCall::Read;
    uint32_t asked = 0;
    uint32_t done = 0;
    bool operator==(const DeadlineEvent&) const = default;
};

// One Telnet option negotiation (verb: 251 WILL, 252 WONT, 253 DO, 254 DONT), sent or received.
struct TelnetEvent {
    bool sent = false;
    uint8_t verb = 0;
    uint8_t option = 0;
    bool operator==(const TelnetEvent&) const = default;
};

// The other end went away, or the connection failed under a call.
struct ConnectionLostEvent {
    std::error_code why;
    bool operator==(const ConnectionLostEvent&) const = default;
};

// The port was closed.
struct CloseEvent {
    bool operator==(const CloseEvent&) const = default;
};

// An exchange's try that got no answer, and the pause before the next one (nextTry counts from 1).
struct RetryEvent {
    int nextTry = 0;
    int32_t pauseMs = 0;
    bool operator==(const RetryEvent&) const = default;
};

using ControlEvent = std::variant<OpenEvent, ConnectEvent, LineSettingsEvent, ComPortEvent,
                                  ModemLinesEvent, PurgeEvent, DeadlineEvent, TelnetEvent,
                                  ConnectionLostEvent, CloseEvent, RetryEvent>;

// Where a run's control events go (a trace, a port check).
class ControlTap {
public:
    virtual ~ControlTap() = default;
    // ms: since the run began, on the run's clock. Called on the run's thread; must not throw.
    virtual void OnControl(int64_t ms, const ControlEvent& event) noexcept = 0;
};

// What a port or link reports through: a small value, copied into each port. Without a tap it
// reports nothing and costs one test per event. The tap and the clock must outlive every copy.
class PortEvents {
public:
    // Reports nothing.
    PortEvents() = default;
    // The run begins now on clock; tap may be null.
    PortEvents(ControlTap* tap, Clock& clock)
        : tap_(tap), clock_(tap ? &clock : nullptr), originMs_(tap ? clock.NowMs() : 0) {}

    // Whether anyone listens: a port builds an event's texts only then.
    bool On() const { return tap_ != nullptr; }
    // The run's clock, for durations; 0 when nobody listens.
    int64_t NowMs() const { return clock_ ? clock_->NowMs() : 0; }

    template <class Event> void Report(const Event& event) const noexcept {
        if (tap_)
            tap_->OnControl(clock_->NowMs() - originMs_, ControlEvent(event));
    }

private:
    ControlTap* tap_ = nullptr;
    Clock* clock_ = nullptr;
    int64_t originMs_ = 0;
};

} // namespace klx
