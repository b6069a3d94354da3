#pragma once
// The port check: a read-only look at one port and the logger behind it, as a list of findings
// that each say what was measured and what to do. It opens the port, sends the wake frames and
// the identity request of the update's first step, and nothing else: it never enters the
// bootloader nor writes the logger's memory.
//
// What the system can tell about a port (whether it exists, what adapter it is, who may open it,
// who holds it, the adapter's latency timer) comes through PortCheckSystem, one per operating
// system; the port and the clock through the run's own seams, so that a test can fake all three.

#include "link/Clock.h"
#include "link/Port.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

namespace klx {

enum class FindingStatus { Ok, Warning, Failure };

enum class FindingKind {
    Exists,       // the port is there
    Device,       // what it is: the USB adapter, or the network address
    Permission,   // whether this user may open it
    Holder,       // whether another program holds it
    Connection,   // the open itself: its time, for a network port the connect time
    LatencyTimer, // the USB adapter's latency timer
    Setting,      // a line setting the device server confirmed or not (rfc2217://)
    Logger,       // whether the logger answers, and as what
    RoundTrip,    // the identity exchange's round trip against the wire's time
    HeldReply,    // replies that arrive later than the wire allows, and why
    OtherPorts,   // where else the logger may be
};

struct Finding {
    FindingKind kind;
    FindingStatus status;
    // What was found, measured values included.
    std::string value;
    // What to do about it; empty when nothing is to be done.
    std::string todo;
    // The measured time, where the finding is one.
    std::optional<int64_t> ms;
    bool operator==(const Finding&) const = default;
};

// What a system says about a local port before it is opened.
struct PortFacts {
    bool exists = true;
    // The adapter: USB vendor and product (ids and names), serial number, driver; empty when the
    // system tells nothing.
    std::string device;
    bool usb = false;
    // This user may not open it; why says why (owner, group, mode) where known.
    bool accessDenied = false;
    std::string why;
    // What the name leads to when that is certainly no serial port ("a directory", "a FIFO (a
    // named pipe)", "a character device that is not a terminal (mem)"); empty for a serial port
    // and where the system cannot tell before the open.
    std::string notSerial;
    // The name leads to the terminal this program runs in.
    bool ownTerminal = false;
};

// The adapter's latency timer and whether the driver's low-latency flag brought it down.
struct LatencyFacts {
    int32_t timerMs = 0;
    std::string setting; // where it is set (a sysfs file)
};

class PortCheckSystem {
public:
    virtual ~PortCheckSystem() = default;
    virtual PortFacts Facts(const std::string& port) const = 0;
    // Whether a failed open means that another program holds the port.
    virtual bool MeansHeld(const std::error_code& why) const = 0;
    // Whether a failed open means that this user may not open it.
    virtual bool MeansDenied(const std::error_code& why) const = 0;
    // The other programs that have the port open ("process 1234 (minicom)"), whether they lock
    // it or not, where the system can tell. A program that holds the other end of a
    // pseudo-terminal as well is its far end (a simulated logger), not a holder.
    virtual std::vector<std::string> Holders(const std::string& port) const = 0;
    // The adapter's latency timer, read while the port is open; nothing for other ports.
    virtual std::optional<LatencyFacts> Latency(const std::string& port) const = 0;
    // The serial ports of the logger's adapter on this computer.
    virtual std::vector<std::string> AdapterPorts() const = 0;
    // What to do when this user may not open a port (the group, the package's udev rule).
    virtual std::string PermissionHint() const = 0;
};

// The running system's (per operating system).
std::unique_ptr<PortCheckSystem> SystemPortCheck();

struct PortCheckSeams {
    PortOpener& ports;
    Clock& clock;
    const PortCheckSystem& system;
    // Identity exchanges measured.
    int32_t exchanges = 5;
};

// The wire's time for one identity exchange at the logger's speed: 8 bytes each way, 10 bits a
// byte. In microseconds.
inline constexpr int64_t kIdentityWireMicros = 16 * 10 * 1000000LL / 9600;
// A reply is held when it comes later than the wire allows by more than this (5 ms, or 4 byte
// times at 9600 baud, whichever is larger), in most exchanges.
inline constexpr int64_t kHeldReplyMicros =
    4 * 10 * 1000000LL / 9600 > 5000 ? 4 * 10 * 1000000LL / 9600 : 5000;

// Checks one port. stop ends it early (the findings so far are returned).
std::vector<Finding> CheckPort(const std::string& port, const PortCheckSeams& seams,
                               std::stop_token stop = {});

// True when one finding is a failure.
bool AnyFailure(const std::vector<Finding>& findings);

// The words of a status and of a kind, as both front ends and the JSON show them.
const char* StatusWord(FindingStatus status);
const char* KindWord(FindingKind kind);

// One finding as a line of text: "warning  held reply: ...; to do: ...". Outside text in it
// (port names, adapter names) is shown through the terminal-text rule.
std::string FindingLine(const Finding& finding);

// One finding as a JSON object of its own line.
std::string FindingJson(const std::string& port, const Finding& finding);

} // namespace klx
