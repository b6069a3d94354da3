/*
 * Checks one port and returns its findings in the order they were found, each with a kind, a
 * status, a text, and an optional to-do and millisecond value. CheckPort first rules out unknown
 * schemes and, for local ports, missing, non-serial or forbidden devices. It then opens the port
 * through a chain: the Link calls Remembering, which keeps the remarks and the connect address,
 * which calls ReasonPortOpener, which keeps a failed call's reason, which calls seams.ports. Next
 * it looks for other holders and the latency timer, times repeated identity exchanges, and judges
 * the logger and the reply delay. A failure that makes the later steps pointless returns at once.
 */
#include "app/PortCheck.h"

#include "link/PortEvents.h"

#include "app/JsonLines.h"
#include "app/NotificationTexts.h"
#include "app/ReasonPortOpener.h"
#include "app/ShownText.h"
#include "bootloader/Identity.h"
#include "firmware/DeviceTables.h"
#include "link/Failure.h"
#include "link/Link.h"
#include "link/PortError.h"
#include "link/PortFactory.h"
#include "link/Run.h"
#include "link/net/ComPortControl.h"
#include "link/net/NetError.h"
#include "protocol/BootloaderGenerations.h"
#include "protocol/VersionText.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace klx {

namespace {

std::string Ms(int64_t ms) {
    return std::to_string(ms) + " ms";
}

// The wire's time, rounded up to whole milliseconds as the clock counts them.
int64_t WireMs() {
    // Rounds up, so a fraction of a millisecond counts as a whole one: 12500 µs gives 13 ms, and
    // 12000 µs stays 12.
    return (kIdentityWireMicros + 999) / 1000;
}

// Collects findings in the order they are added; CheckPort returns the list in that order.
class Findings {
public:
    void Add(FindingKind kind, FindingStatus status, std::string value, std::string todo = {},
             std::optional<int64_t> ms = std::nullopt) {
        list.push_back({kind, status, std::move(value), std::move(todo), ms});
    }
    std::vector<Finding> list;
};

// What to do when the name leads to something that is no serial port.
constexpr const char* kNameASerialPort =
    "name the serial port of the logger's adapter (klx56-cli ports lists them)";

// A port as its messages name it: a bare name with the device it stands for ("ttyUSB0
// (/dev/ttyUSB0)").
std::string PortLabel(const std::string& port) {
    const std::string path = SystemPortPath(port);
    // A name that already is its system path is shown once, without the parentheses.
    return path == port ? port : port + " (" + path + ")";
}

std::string JoinPorts(const std::vector<std::string>& ports) {
    std::string text;
    for (const std::string& p : ports)
        text += (text.empty() ? "" : ", ") + p;
    return text;
}

// Where else the logger may be: the other ports of its adapter.
void AddOtherPorts(Findings& out, const std::string& port, const PortCheckSystem& system) {
    std::vector<std::string> others = system.AdapterPorts();
    // Every copy of the checked port is removed, so only the other ports are named.
    others.erase(std::remove(others.begin(), others.end(), port), others.end());
    // No other port gives an Ok finding; any other port gives a warning that points to --port.
    if (others.empty())
        out.Add(FindingKind::OtherPorts, FindingStatus::Ok,
                "no other port of the logger's USB adapter on this computer");
    else
        out.Add(FindingKind::OtherPorts, FindingStatus::Warning,
                "other ports of the logger's USB adapter: " + JoinPorts(others),
                "with several adapters the logger may be on another one: check it with --port");
}

// The line settings a device server was asked for, with the value asked.
struct AskedSetting {
    uint8_t command;
    const char* text;
};
// Their order is the order of the setting findings, and AddSettings adds exactly one finding per
// entry, five in all.
constexpr std::array<AskedSetting, 5> kAskedSettings{{
    {comport::kSetBaudRate, "baud rate 9600"},
    {comport::kSetDataSize, "8 data bits"},
    {comport::kSetParity, "no parity"},
    {comport::kSetStopSize, "1 stop bit"},
    {comport::kSetControl, "DTR on, RTS off"},
}};

// A remark value either decodes into a difference, whose command is returned, or is taken as the
// command number itself, truncated to 8 bits.
uint8_t RemarkCommand(int32_t value) {
    if (const auto difference = comport::DifferenceOfRemark(value))
        return difference->command;
    return static_cast<uint8_t>(value);
}

void AddSettings(Findings& out, const std::vector<PortRemark>& remarks) {
    // For each asked setting only the first matching SettingUnconfirmed remark counts.
    for (const AskedSetting& asked : kAskedSettings) {
        const auto remark = std::find_if(remarks.begin(), remarks.end(), [&](const PortRemark& r) {
            return r.kind == PortRemarkKind::SettingUnconfirmed &&
                   RemarkCommand(r.value) == asked.command;
        });
        // No remark means the server confirmed the setting. Only a SET-CONTROL remark whose whole
        // value equals the command number passes as Ok; any other remark warns.
        if (remark == remarks.end())
            out.Add(FindingKind::Setting, FindingStatus::Ok,
                    std::string("the device server confirmed ") + asked.text);
        else if (asked.command == comport::kSetControl && remark->value == comport::kSetControl)
            // A server that ignores the modem lines does not confirm them; the logger's cable
            // carries none, so nothing is missing.
            out.Add(FindingKind::Setting, FindingStatus::Ok,
                    PortSettingRemarkText(remark->value) +
                        " (a port without modem lines, as the logger's cable has none)");
        else
            out.Add(FindingKind::Setting, FindingStatus::Warning,
                    PortSettingRemarkText(remark->value),
                    "set the device server's port to 9600 baud, 8 data bits, no parity, 1 stop "
                    "bit, no flow control (docs/network-ports.md)");
    }
}

std::optional<int32_t> NetworkRoundTrip(const std::vector<PortRemark>& remarks) {
    // The first RoundTripMs remark gives the value; with none, the check reports no network time.
    for (const PortRemark& r : remarks)
        if (r.kind == PortRemarkKind::RoundTripMs)
            return r.value;
    return std::nullopt;
}

// The name leads to the terminal this program runs in.
void AddOwnTerminal(Findings& out, const std::string& port) {
    out.Add(FindingKind::Device, FindingStatus::Failure,
            PortLabel(port) + " is the terminal this program runs in, not a serial port",
            kNameASerialPort);
}

// Why the port did not open, and what to do.
void AddOpenFailure(Findings& out, const std::string& port, bool network,
                    const std::error_code& why, const PortCheckSystem& system) {
    // For local ports the reasons are tried in this order: held, denied, own terminal, not serial.
    // A network port skips all four and gets the connection wording.
    if (!network && system.MeansHeld(why)) {
        const std::vector<std::string> holders = system.Holders(port);
        // When the system names no holder, the error's own message stands in the text instead.
        out.Add(FindingKind::Holder, FindingStatus::Failure,
                holders.empty() ? "another program holds the port (" + why.message() + ")"
                                : "another program holds the port: " + JoinPorts(holders),
                "close that program, or wait for the update running on this port to end, and "
                "check again");
        return;
    }
    if (!network && system.MeansDenied(why)) {
        out.Add(FindingKind::Permission, FindingStatus::Failure,
                "this user may not open the port (" + why.message() + ")", system.PermissionHint());
        return;
    }
    // What the system could not tell before the open: no adapter to unplug for these.
    if (!network && why == PortError::OwnTerminal) {
        AddOwnTerminal(out, port);
        return;
    }
    if (!network && why == PortError::NotSerialPort) {
        out.Add(FindingKind::Device, FindingStatus::Failure,
                PortLabel(port) + " is not a serial port: it takes no line settings",
                kNameASerialPort);
        return;
    }
    // Every other open error, and every network one, ends here with a connection failure.
    out.Add(FindingKind::Connection, FindingStatus::Failure,
            "the port cannot be opened: " + why.message(),
            network ? "check the address and port, that the device server is switched on and "
                      "reachable, and that no other client is connected to it"
                    : "unplug the adapter and plug it in again; check that no other program "
                      "uses the port");
}

// A call on the open port failed: the reason as an update gives it, and what to do.
void AddPortFailure(Findings& out, const std::string& port, bool network,
                    const ReasonPortOpener& reasons, const std::string& call) {
    // The text an update would show wins; only without it is the failed call named.
    const std::optional<std::string> reason = reasons.Reason(port);
    std::string todo;
    // A data flood is checked first, so it gets its own advice on network and local ports alike.
    if (reasons.CallError() == NetError::DataFlood)
        todo = "a logger sends only when asked: check what is connected to the device server's "
               "serial port and the server's own settings (docs/network-ports.md)";
    else if (network)
        todo = "the connection was lost: check the network and the device server";
    else
        todo = "unplug the adapter and plug it in again";
    out.Add(FindingKind::Connection, FindingStatus::Failure,
            reason ? *reason : "a call on the port failed while checking (" + call + ")", todo);
}

// The wake and the identity exchanges: the round trip of each one answered, in ms.
struct Exchanges {
    std::vector<int64_t> roundTrips;
    std::optional<LoggerIdentity> identity;
    int32_t asked = 0;
    std::optional<std::string> portFailure;
};

// Wakes the logger once, then makes up to seams.exchanges identity requests, stopping early when a
// stop is requested. asked counts the requests made, and identity keeps the last answer.
Exchanges MeasureExchanges(Link& link, const PortCheckSeams& seams, const std::stop_token& stop) {
    Exchanges result;
    try {
        WakeLogger(link);
        for (int32_t i = 0; i < seams.exchanges && !stop.stop_requested(); ++i) {
            // Only the identity request is timed, not the wake or the pauses.
            const int64_t start = seams.clock.NowMs();
            const std::optional<LoggerIdentity> identity = TryIdentity(link);
            const int64_t end = seams.clock.NowMs();
            ++result.asked;
            if (identity) {
                result.roundTrips.push_back(end - start);
                result.identity = identity;
            }
            // As between the tries of an exchange: a late reply has time to arrive and be
            // purged before the next request.
            if (!identity && i + 1 < seams.exchanges)
                link.Pause(kRetryPauseMs);
        }
    } catch (const RunFailure& e) {
        // A port failure ends the measuring. The answers gathered so far stay in the result, but
        // CheckPort then reports only the failure.
        result.portFailure = e.what();
    }
    return result;
}

void AddLogger(Findings& out, const Exchanges& ex, const Link& link, const std::string& port,
               bool network, const PortCheckSystem& system) {
    // Without any answer, an echoing line is told apart from silence. Only silence on a local port
    // also lists the adapter's other ports.
    if (!ex.identity) {
        if (link.HeardEcho()) {
            out.Add(FindingKind::Logger, FindingStatus::Failure,
                    "the line echoes what is sent: no logger answered",
                    network ? "a device server that sends back what it gets has no logger behind "
                              "it: check the cable between it and the logger and the logger's "
                              "power"
                            : "a loopback plug or a cable without the logger: connect the logger");
            return;
        }
        out.Add(FindingKind::Logger, FindingStatus::Failure,
                "no answer to " + std::to_string(ex.asked) + " identity requests",
                network ? "check the cable between the device server and the logger, that the "
                          "logger is switched on, and the device server's port settings"
                        : "check the cable, that the logger is switched on, and that this is the "
                          "port of its adapter");
        if (!network)
            AddOtherPorts(out, port, system);
        return;
    }
    const LoggerIdentity& id = *ex.identity;
    const std::string name =
        ClassName(id.classWord) + " (class " + std::to_string(id.classWord) + ")";
    // A bootloader class is a warning, not a failure: the logger is there and answers.
    if (IsBootloaderClass(id.classWord)) {
        out.Add(FindingKind::Logger, FindingStatus::Warning,
                "the logger is waiting in its bootloader " + name + ", version " +
                    VersionWordText(id.versionWord),
                "run the update: it programs the firmware and restarts the logger");
    } else {
        out.Add(FindingKind::Logger, FindingStatus::Ok,
                "the logger answers: " + name + ", firmware version " +
                    VersionWordText(id.versionWord));
    }
    // Fewer answers than requests gives a warning even when the logger was identified, for example
    // 3 of 5.
    if (static_cast<int32_t>(ex.roundTrips.size()) < ex.asked)
        out.Add(FindingKind::Logger, FindingStatus::Warning,
                "it answered " + std::to_string(ex.roundTrips.size()) + " of " +
                    std::to_string(ex.asked) + " identity requests",
                "a loose cable or a noisy line: check the cable and its plugs");
}

// The likely cause of held replies on this kind of port, and what removes it.
std::pair<std::string, std::string> HeldCause(bool network, bool usb,
                                              const std::optional<LatencyFacts>& latency) {
    // The cause is chosen in this order: any network port, then a USB adapter or a port whose
    // latency facts were read, else a slow serial path.
    if (network)
        return {"the device server holds each reply (its packing delay, or Nagle's algorithm)",
                "send at once: for ser2net \"chardelay: false\" in the connection's options and "
                "tcp(nodelay) on its accepter; for other servers a packing or character timeout "
                "of 0 and Nagle off (docs/network-ports.md)"};
    // The echo command is offered only when the latency facts name a setting to write.
    if (usb || latency)
        return {"the USB adapter's latency timer holds each reply",
                "set the adapter's latency timer to 1 ms" +
                    (latency && !latency->setting.empty() ? " (echo 1 > " + latency->setting + ")"
                                                          : std::string()) +
                    ", or use an adapter whose driver takes the low-latency request"};
    return {"the serial port delivers replies late, as a slow virtual machine does",
            "run the update on the computer the logger is plugged into, or hand the adapter to the "
            "virtual machine directly (USB pass-through)"};
}

void AddPath(Findings& out, const Exchanges& ex, std::optional<int32_t> networkMs, bool network,
             bool usb, const std::optional<LatencyFacts>& latency) {
    // With no answered exchange there is no round-trip or held-reply finding.
    if (ex.roundTrips.empty())
        return;
    std::vector<int64_t> sorted = ex.roundTrips;
    std::sort(sorted.begin(), sorted.end());
    // The element at size/2 of the sorted list: the middle one for odd counts, the upper middle
    // for even counts, so 10, 12, 14, 30 give 14.
    const int64_t median = sorted[sorted.size() / 2];
    // What the wire allows for each exchange, in microseconds: the identity's wire time plus the
    // network round trip, or nothing more for a local port.
    const int64_t allowanceMicros = kIdentityWireMicros + int64_t{networkMs.value_or(0)} * 1000;
    // A reply counts as held when it took more than kHeldReplyMicros beyond the allowance; the
    // millisecond times are scaled to microseconds for the comparison.
    int32_t held = 0;
    for (const int64_t ms : ex.roundTrips)
        if (ms * 1000 - allowanceMicros > kHeldReplyMicros)
            ++held;
    std::string value = "median " + Ms(median) + " over " + std::to_string(sorted.size()) +
                        " identity exchanges (from " + Ms(sorted.front()) + " to " +
                        Ms(sorted.back()) + "); the wire needs " + Ms(WireMs()) + " at 9600 baud";
    if (networkMs)
        value += " plus the network's round trip of " + Ms(*networkMs);
    // The round-trip finding is always Ok and carries the median in its ms field.
    out.Add(FindingKind::RoundTrip, FindingStatus::Ok, value, {}, median);

    // The allowance is rounded up to whole ms: with 12500 µs allowed and a median of 30 ms, the
    // replies are 30 - 13 = 17 ms late.
    const int64_t lateMs = median - (allowanceMicros + 999) / 1000;
    // Held replies must be a strict majority: 3 of 4 warns, 2 of 4 does not.
    if (held * 2 > static_cast<int32_t>(ex.roundTrips.size())) {
        auto [cause, todo] = HeldCause(network, usb, latency);
        out.Add(FindingKind::HeldReply, FindingStatus::Warning,
                "replies arrive " + Ms(lateMs) + " later than the wire allows in " +
                    std::to_string(held) + " of " + std::to_string(ex.roundTrips.size()) +
                    " exchanges: " + cause,
                todo, lateMs);
    } else {
        out.Add(FindingKind::HeldReply, FindingStatus::Ok, "no reply is held on the way");
    }
}

} // namespace

std::vector<Finding> CheckPort(const std::string& port, const PortCheckSeams& seams,
                               std::stop_token stop) {
    Findings out;
    const PortCheckSystem& system = seams.system;
    // A network name skips every local-device check below and gets its own wording in each later
    // step.
    const bool network = IsNetworkPortName(port);
    // A "scheme://" name that no transport answers to is neither a device to look for nor an
    // address to connect to; it gets the words an update gives it.
    if (!network && PortNameScheme(port)) {
        // An unknown scheme stops the check at once; no other finding follows.
        out.Add(FindingKind::Exists, FindingStatus::Failure,
                ExplainOpenError(port, PortError::UnknownScheme),
                "a logger on the network is named socket://HOST:PORT or rfc2217://HOST:PORT, a "
                "serial port by its name");
        return out.list;
    }
    PortFacts facts;
    if (!network) {
        // The system's facts decide the local findings before anything is opened. facts stays
        // default for a network port, so facts.usb is false there.
        facts = system.Facts(port);
        if (!facts.exists) {
            out.Add(FindingKind::Exists, FindingStatus::Failure,
                    "the port " + PortLabel(port) + " is not there",
                    "check the name and that the adapter is plugged in");
            AddOtherPorts(out, port, system);
            return out.list;
        }
        // Nothing is opened that is certainly no serial port.
        if (facts.ownTerminal || !facts.notSerial.empty()) {
            if (facts.ownTerminal)
                AddOwnTerminal(out, port);
            else
                out.Add(FindingKind::Device, FindingStatus::Failure,
                        PortLabel(port) + " is not a serial port but " + facts.notSerial,
                        kNameASerialPort);
            AddOtherPorts(out, port, system);
            return out.list;
        }
        out.Add(FindingKind::Exists, FindingStatus::Ok,
                "the port " + PortLabel(port) + " is there");
        out.Add(FindingKind::Device, FindingStatus::Ok,
                facts.device.empty() ? "a serial port the system tells nothing more about"
                                     : facts.device);
        // Denied access is known before opening, so the open is not tried at all.
        if (facts.accessDenied) {
            out.Add(FindingKind::Permission, FindingStatus::Failure,
                    "this user may not open the port" +
                        (facts.why.empty() ? std::string() : ": " + facts.why),
                    system.PermissionHint());
            return out.list;
        }
        out.Add(FindingKind::Permission, FindingStatus::Ok, "this user may open the port");
    }

    // The check's own remarks are kept as a run keeps them, and the address a network port
    // reached is taken from its control events; the link owns the port.
    class Remembering : public PortOpener, private ControlTap {
    public:
        // Sits between the Link and ReasonPortOpener. The events a caller passes are replaced by
        // its own tap, so only this class sees the control events.
        Remembering(PortOpener& inner, Clock& clock) : inner_(inner), clock_(clock) {}
        std::unique_ptr<Port> Open(const std::string& name, int32_t baud, std::stop_token stop,
                                   std::error_code& why) override {
            // A plain Open is routed through OpenReporting, so the remarks and the address are
            // captured on either path.
            return OpenReporting(name, baud, std::move(stop), PortEvents(), why);
        }
        std::unique_ptr<Port> OpenReporting(const std::string& name, int32_t baud,
                                            std::stop_token stop, const PortEvents&,
                                            std::error_code& why) override {
            auto opened =
                inner_.OpenReporting(name, baud, std::move(stop), PortEvents(this, clock_), why);
            // Each open replaces the remarks, and a failed open leaves none.
            remarks = opened ? opened->Remarks() : std::vector<PortRemark>{};
            return opened;
        }
        std::vector<PortRemark> remarks;
        std::string address; // where a network port connected; empty when it did not say

    private:
        void OnControl(int64_t, const ControlEvent& event) noexcept override {
            // A numeric address with its port is far shorter than 64; the bound keeps a peer's
            // text out.
            if (const auto* connect = std::get_if<ConnectEvent>(&event)) {
                // OnControl is noexcept, so a failed assign is caught and leaves the address empty
                // instead of escaping.
                try {
                    address.assign(connect->address.substr(0, 64));
                } catch (...) {
                    address.clear();
                }
            }
        }

        PortOpener& inner_;
        Clock& clock_;
    };
    // The reason of a failed call, as an update would give it.
    ReasonPortOpener reasons(seams.ports);
    // ReasonPortOpener wraps seams.ports and Remembering wraps it, so both see every open the Link
    // makes.
    Remembering opener(reasons, seams.clock);

    Link link(opener, seams.clock, nullptr, stop);
    // The open time covers everything the opener chain does inside link.Open.
    const int64_t openStart = seams.clock.NowMs();
    std::error_code why;
    if (!link.Open(port, &why)) {
        AddOpenFailure(out, port, network, why, system);
        return out.list;
    }
    const int64_t openMs = seams.clock.NowMs() - openStart;
    // The network round trip comes only from a network port's remarks; a local port has none.
    const std::optional<int32_t> networkMs =
        network ? NetworkRoundTrip(opener.remarks) : std::nullopt;
    if (network) {
        out.Add(FindingKind::Connection, FindingStatus::Ok,
                "connected" + (opener.address.empty() ? std::string() : " to " + opener.address) +
                    " in " + Ms(openMs) +
                    (networkMs ? ", network round trip " + Ms(*networkMs) : std::string()),
                {}, openMs);
        if (PortNameScheme(port) == std::string_view("rfc2217"))
            AddSettings(out, opener.remarks);
    } else {
        // A program that has the port open without locking it lets the open through, and then
        // reads what the logger answers: the check sends nothing beside it.
        if (const std::vector<std::string> holders = system.Holders(port); !holders.empty()) {
            // A holder found after a successful open stops the check before any exchange is made.
            out.Add(FindingKind::Holder, FindingStatus::Failure,
                    "another program has the port open: " + JoinPorts(holders),
                    "close that program: it would take the logger's replies; then check again");
            return out.list;
        }
        out.Add(FindingKind::Holder, FindingStatus::Ok, "no other program holds the port");
        out.Add(FindingKind::Connection, FindingStatus::Ok, "opened in " + Ms(openMs), {}, openMs);
    }

    std::optional<LatencyFacts> latency;
    if (!network) {
        latency = system.Latency(port);
        // A timer above 1 ms warns and 1 ms or less is Ok. With no latency facts, no timer finding
        // is added.
        if (latency && latency->timerMs > 1)
            out.Add(FindingKind::LatencyTimer, FindingStatus::Warning,
                    "the adapter's latency timer is " + Ms(latency->timerMs) +
                        " with the port open, so its driver did not take the low-latency "
                        "request: each reply may wait up to that long, " +
                        Ms(latency->timerMs) + " per exchange",
                    "set it to 1 ms" + (latency->setting.empty()
                                            ? std::string()
                                            : " (echo 1 > " + latency->setting + ")"),
                    latency->timerMs);
        else if (latency)
            out.Add(FindingKind::LatencyTimer, FindingStatus::Ok,
                    "the adapter's latency timer is " + Ms(latency->timerMs) +
                        " with the port open (low latency)",
                    {}, latency->timerMs);
    }

    const Exchanges ex = MeasureExchanges(link, seams, stop);
    // A failed call during the exchanges ends the check before the logger and path findings.
    if (ex.portFailure) {
        AddPortFailure(out, port, network, reasons, *ex.portFailure);
        return out.list;
    }
    AddLogger(out, ex, link, port, network, system);
    AddPath(out, ex, networkMs, network, facts.usb, latency);
    return out.list;
}

// Only Failure counts; warnings leave the result false.
bool AnyFailure(const std::vector<Finding>& findings) {
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding& f) { return f.status == FindingStatus::Failure; });
}

const char* StatusWord(FindingStatus status) {
    switch (status) {
    case FindingStatus::Ok:
        return "ok";
    case FindingStatus::Warning:
        return "warning";
    case FindingStatus::Failure:
        return "failure";
    }
    // A value outside the enum is treated as a failure.
    return "failure";
}

const char* KindWord(FindingKind kind) {
    switch (kind) {
    case FindingKind::Exists:
        return "port";
    case FindingKind::Device:
        return "device";
    case FindingKind::Permission:
        return "permission";
    case FindingKind::Holder:
        return "holder";
    case FindingKind::Connection:
        return "connection";
    case FindingKind::LatencyTimer:
        return "latency timer";
    case FindingKind::Setting:
        return "line setting";
    case FindingKind::Logger:
        return "logger";
    case FindingKind::RoundTrip:
        return "round trip";
    case FindingKind::HeldReply:
        return "held reply";
    case FindingKind::OtherPorts:
        return "other ports";
    }
    // A value outside the enum gets an empty kind word.
    return "";
}

std::string FindingLine(const Finding& finding) {
    char status[16];
    // Pads the status word to eight columns so the kind words line up: "ok" is followed by six
    // spaces, "warning" by one.
    std::snprintf(status, sizeof status, "%-8s", StatusWord(finding.status));
    std::string line = std::string(status) + " " + KindWord(finding.kind) + ": " + finding.value;
    if (!finding.todo.empty())
        line += "; to do: " + finding.todo;
    return TerminalText(line);
}

std::string FindingJson(const std::string& port, const Finding& finding) {
    std::string json = "{\"port\":" + JsonString(port) +
                       ",\"finding\":" + JsonString(KindWord(finding.kind)) +
                       ",\"status\":" + JsonString(StatusWord(finding.status)) +
                       ",\"value\":" + JsonString(finding.value);
    if (finding.ms)
        json += ",\"ms\":" + std::to_string(*finding.ms);
    if (!finding.todo.empty())
        json += ",\"todo\":" + JsonString(finding.todo);
    return json + "}";
}

} // namespace klx
