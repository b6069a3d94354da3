// The port check's findings, from fake system facts, a fake port and the fake clock: every
// finding with its status, the measured times exactly, and that nothing but the wake and identity
// frames is ever written.

#include "app/PortCheck.h"
#include "firmware/DeviceTables.h"
#include "link/PortError.h"
#include "link/net/ComPortControl.h"
#include "link/net/NetError.h"
#include "protocol/BootloaderGenerations.h"
#include "protocol/CommandFrame.h"
#include "protocol/Commands.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace klx {
namespace {

using test::FakeClock;

// The class word the fake logger reports unless a row sets another. The bootloader row uses
// kClassBl2 instead.
constexpr uint16_t kFirmwareClass = kClassKlx56;

// How the fake logger behind the fake port answers the identity request.
struct FakeLine {
    // The time each answered exchange takes, in turn (the last one repeats); empty: no answer.
    std::vector<int64_t> delaysMs;
    // Exchanges (counted from 0) that get no answer.
    std::vector<int> unanswered;
    // The class and version words go into the identity reply high byte first. Version 0x0108 is
    // expected back as "firmware version 1.8".
    uint16_t classWord = kFirmwareClass;
    uint16_t versionWord = 0x0108;
    // When true, every read returns the last frame written, after 17 ms, in place of an answer.
    bool echoes = false;
    // What every purge of the open port returns.
    std::error_code purgeError = {};
};

// Stands in for an opened port. Each write is recorded in the opener's shared list, and each read
// is answered as the FakeLine says. Reads move the fake clock by the time the exchange takes, so
// measured times come out exact.
class FakePort : public Port {
public:
    // The line and the written list are held by reference. The FakeLine belongs to the test or
    // case and the list to the FakeOpener, so both must outlive the port.
    FakePort(const FakeLine& line, FakeClock& clock, std::vector<PortRemark> remarks,
             std::vector<Frame>& written)
        : line_(line), clock_(clock), remarks_(std::move(remarks)), written_(written) {}

    std::error_code ClearErrors() override { return {}; }
    // Every purge returns the line's purgeError. This lets the flood and hang-up rows fail right
    // after connecting.
    std::error_code Purge() override { return line_.purgeError; }
    std::error_code Write(const uint8_t* data, uint32_t count, uint32_t& written) override {
        Frame frame{};
        // Copies at most one frame and leaves the rest of the frame zeroed when fewer bytes come.
        // The copy is also kept as last_ for an echoing line.
        std::memcpy(frame.data(), data, std::min<size_t>(count, frame.size()));
        written_.push_back(frame);
        last_ = frame;
        written = count;
        return {};
    }
    std::error_code Read(uint8_t* data, uint32_t count, uint32_t& read) override {
        // Each Read call is one exchange, counted from 0, so FakeLine::unanswered indexes reads,
        // not writes.
        const int exchange = exchange_++;
        const bool answers =
            !line_.delaysMs.empty() && std::find(line_.unanswered.begin(), line_.unanswered.end(),
                                                 exchange) == line_.unanswered.end();
        // The echo test comes first, so an echoing line echoes even for exchanges listed as
        // unanswered.
        if (line_.echoes) {
            clock_.Advance(17);
            std::memcpy(data, last_.data(), count);
            read = count;
            return {};
        }
        if (!answers) {
            // A silent exchange costs the full read deadline for count bytes. It returns zero
            // bytes without an error, as a line with nothing on it would.
            clock_.Advance(ReadDeadlineMs(count));
            read = 0;
            return {};
        }
        // Takes the exchange's own delay, or the last one once past the end. {60, 17, 60, 17, 17}
        // times each of five exchanges, while {17} makes every exchange 17 ms.
        clock_.Advance(line_.delaysMs[std::min<size_t>(exchange, line_.delaysMs.size() - 1)]);
        const Frame reply = MakeCommandFrame(
            kCmdIdentity, 0, static_cast<uint8_t>(line_.classWord >> 8),
            static_cast<uint8_t>(line_.classWord), static_cast<uint8_t>(line_.versionWord >> 8),
            static_cast<uint8_t>(line_.versionWord));
        // The reply's first byte is the command without its request bit.
        Frame answer = reply;
        answer[0] = kCmdIdentity;
        // Byte 7 holds a CRC-8 of bytes 0 to 6. It is recomputed because byte 0 was just changed.
        answer[7] = Crc8(answer.data(), 7);
        std::memcpy(data, answer.data(), count);
        read = count;
        return {};
    }
    // The remarks given at construction, such as a network round trip or an unconfirmed setting.
    std::vector<PortRemark> Remarks() const override { return remarks_; }

private:
    const FakeLine& line_;
    FakeClock& clock_;
    std::vector<PortRemark> remarks_;
    std::vector<Frame>& written_;
    Frame last_{};
    int exchange_ = 0;
};

// Counts opens and moves the clock by openMs on each one. It fails with openError when that is
// set, and otherwise builds a FakePort that shares the line, clock and written list.
class FakeOpener : public PortOpener {
public:
    FakeOpener(const FakeLine& line, FakeClock& clock) : line_(line), clock_(clock) {}
    std::unique_ptr<Port> Open(const std::string&, int32_t, std::stop_token,
                               std::error_code& why) override {
        ++opens;
        clock_.Advance(openMs);
        // A default-constructed error_code tests false, so only rows that set openError fail the
        // open.
        if (openError) {
            why = openError;
            return nullptr;
        }
        return std::make_unique<FakePort>(line_, clock_, remarks, written);
    }
    std::error_code openError;
    int64_t openMs = 0;
    std::vector<PortRemark> remarks;
    std::vector<Frame> written;
    int opens = 0;

private:
    const FakeLine& line_;
    FakeClock& clock_;
};

// Returns the platform facts the test sets. A busy error counts as held and a permission error as
// denied. The hint text is the advice the permission rows look for.
class FakeSystem : public PortCheckSystem {
public:
    PortFacts facts;
    std::optional<LatencyFacts> latency;
    std::vector<std::string> holders;
    std::vector<std::string> adapterPorts;

    PortFacts Facts(const std::string&) const override { return facts; }
    bool MeansHeld(const std::error_code& why) const override {
        return why == std::errc::device_or_resource_busy;
    }
    bool MeansDenied(const std::error_code& why) const override {
        return why == std::errc::permission_denied;
    }
    std::vector<std::string> Holders(const std::string&) const override { return holders; }
    std::optional<LatencyFacts> Latency(const std::string&) const override { return latency; }
    std::vector<std::string> AdapterPorts() const override { return adapterPorts; }
    std::string PermissionHint() const override { return "join the group dialout"; }
};

// A finding the case expects: its kind and status, a piece of its value or advice, its time.
struct Expected {
    FindingKind kind;
    FindingStatus status;
    std::string says;
    std::optional<int64_t> ms = std::nullopt;
};

// The defaults describe an existing USB adapter port whose logger answers every exchange in 17 ms.
// The open succeeds and there are no latency facts, remarks or holders.
struct Case {
    const char* name;
    std::string port = "/dev/ttyUSB0";
    PortFacts facts = {true, "USB adapter 0403:6001", true, false, {}};
    // Sets delaysMs to {17}: every exchange is answered after 17 ms, none unanswered.
    FakeLine line = {{17}};
    std::optional<LatencyFacts> latency = std::nullopt;
    std::error_code openError = {};
    std::vector<PortRemark> remarks = {};
    // The other programs that have the port open.
    std::vector<std::string> holders = {};
    std::vector<Expected> expected;
    // Kinds that must not be among the findings.
    std::vector<FindingKind> absent = {};
    // Nothing is written to the port; unopened: not even opened.
    bool silent = false;
    bool unopened = false;
};

// The advice for the 16 ms timer names this file path, which the "echo 1 > /sys/bus/usb-serial"
// expectation matches.
const LatencyFacts kTimer16{16, "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer"};
const LatencyFacts kTimer1{1, "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer"};

// Worked times from the rows: with a 16 ms latency timer a 33 ms round trip gives a held reply of
// 16 ms. Replies of 60 ms among 17 ms ones are held 43 ms, a warning only in three of five
// exchanges. A 67 ms round trip over a 50 ms network leaves 17 ms, so nothing is held. A 57 ms
// reply over a 0 ms network is reported as a packing delay.
std::vector<Case> Cases() {
    using K = FindingKind;
    using S = FindingStatus;
    // Facts for a port with no adapter description. These rows expect "tells nothing more" and no
    // latency-timer advice.
    const PortFacts plainSerial{true, "", false, false, {}};
    return {
        {.name = "missing port",
         .facts = {false, "", false, false, {}},
         .expected = {{K::Exists, S::Failure, "is not there"},
                      {K::OtherPorts, S::Warning, "/dev/ttyUSB1"}},
         .absent = {K::Connection, K::Logger}},
        {.name = "this user may not open it",
         .facts = {true, "USB adapter", true, true, "group dialout (rw-rw----)"},
         .expected = {{K::Device, S::Ok, "USB adapter"},
                      {K::Permission, S::Failure, "group dialout (rw-rw----)"},
                      {K::Permission, S::Failure, "join the group dialout"}},
         .absent = {K::Connection, K::Logger}},
        {.name = "the open is refused for this user",
         .openError = std::make_error_code(std::errc::permission_denied),
         .expected = {{K::Permission, S::Failure, "join the group dialout"}},
         .absent = {K::Logger}},
        {.name = "held by another program",
         .openError = std::make_error_code(std::errc::device_or_resource_busy),
         .holders = {"process 42 (minicom)"},
         .expected = {{K::Holder, S::Failure, "process 42 (minicom)"},
                      {K::Holder, S::Failure, "close that program"}},
         .absent = {K::Logger}},
        {.name = "open in another program without a lock",
         .holders = {"process 77 (cat)", "process 78 (tio)"},
         .expected = {{K::Holder, S::Failure,
                       "another program has the port open: process 77 (cat), process 78 (tio)"},
                      {K::Holder, S::Failure, "close that program: it would take the logger's"}},
         .absent = {K::Logger, K::Connection, K::OtherPorts},
         .silent = true},
        {.name = "a directory",
         .port = "/tmp",
         .facts = {.notSerial = "a directory"},
         .expected = {{K::Device, S::Failure, "/tmp is not a serial port but a directory"},
                      {K::Device, S::Failure, "name the serial port of the logger's adapter"},
                      {K::OtherPorts, S::Warning, "/dev/ttyUSB1"}},
         .absent = {K::Exists, K::Permission, K::Connection},
         .unopened = true},
        {.name = "this program's terminal",
         .port = "/dev/tty",
         .facts = {.ownTerminal = true},
         .expected = {{K::Device, S::Failure,
                       "/dev/tty is the terminal this program runs in, not a serial port"}},
         .absent = {K::Exists, K::Permission, K::Connection},
         .unopened = true},
        {.name = "this program's terminal found at open",
         .openError = PortError::OwnTerminal,
         .expected = {{K::Device, S::Failure, "is the terminal this program runs in"}},
         .absent = {K::Connection, K::Logger},
         .silent = true},
        {.name = "a device without line settings",
         .openError = PortError::NotSerialPort,
         .expected = {{K::Device, S::Failure, "is not a serial port: it takes no line settings"}},
         .absent = {K::Connection, K::Logger},
         .silent = true},
        {.name = "a scheme no transport answers to",
         .port = "tcp://192.0.2.1:4001",
         .expected = {{K::Exists, S::Failure,
                       "cannot open port \"tcp://192.0.2.1:4001\": no transport is known"},
                      {K::Exists, S::Failure, "socket://HOST:PORT or rfc2217://HOST:PORT"}},
         .absent = {K::Device, K::Permission, K::Connection, K::OtherPorts},
         .unopened = true},
        {.name = "a device server that floods",
         .port = "socket://127.0.0.1:4001",
         .line = {.delaysMs = {17}, .purgeError = NetError::DataFlood},
         .expected = {{K::Connection, S::Ok, "connected"},
                      {K::Connection, S::Failure,
                       "failed in PurgeComm (clearing the port): the device server sends without "
                       "pause"},
                      {K::Connection, S::Failure, "a logger sends only when asked"}},
         .absent = {K::Logger}},
        {.name = "a connection lost while checking",
         .port = "socket://127.0.0.1:4001",
         .line = {.delaysMs = {17}, .purgeError = PortError::HungUp},
         .expected = {{K::Connection, S::Failure, "the device hung up"},
                      {K::Connection, S::Failure, "the connection was lost"}},
         .absent = {K::Logger}},
        {.name = "an open that fails otherwise",
         .openError = std::make_error_code(std::errc::io_error),
         .expected = {{K::Connection, S::Failure, "cannot be opened"}},
         .absent = {K::Logger}},
        {.name = "logger in its firmware on a quick adapter",
         .latency = kTimer1,
         .expected = {{K::Permission, S::Ok, "may open"},
                      {K::Holder, S::Ok, "no other program"},
                      {K::LatencyTimer, S::Ok, "1 ms", 1},
                      {K::Logger, S::Ok, "firmware version 1.8"},
                      {K::RoundTrip, S::Ok, "the wire needs 17 ms", 17},
                      {K::HeldReply, S::Ok, "no reply is held"}}},
        {.name = "logger waiting in its bootloader",
         .line = {{17}, {}, kClassBl2, 0x0102},
         .expected = {{K::Logger, S::Warning, "waiting in its bootloader"},
                      {K::Logger, S::Warning, "run the update"}}},
        {.name = "no logger answers",
         .line = {{}},
         .expected = {{K::Logger, S::Failure, "no answer to 5 identity requests"},
                      {K::Logger, S::Failure, "switched on"},
                      {K::OtherPorts, S::Warning, "/dev/ttyUSB1"}},
         .absent = {K::RoundTrip, K::HeldReply}},
        {.name = "a line that echoes",
         .line = {{17}, {}, kFirmwareClass, 0x0108, true},
         .expected = {{K::Logger, S::Failure, "echoes"}},
         .absent = {K::RoundTrip}},
        {.name = "an answer now and then",
         .line = {{17}, {1, 3}},
         .expected = {{K::Logger, S::Ok, "answers"}, {K::Logger, S::Warning, "3 of 5"}}},
        {.name = "the adapter's latency timer holds replies",
         .line = {{33}},
         .latency = kTimer16,
         .expected = {{K::LatencyTimer, S::Warning, "16 ms per exchange", 16},
                      {K::LatencyTimer, S::Warning, "echo 1 > /sys/bus/usb-serial"},
                      {K::RoundTrip, S::Ok, "median 33 ms", 33},
                      {K::HeldReply, S::Warning, "latency timer", 16}}},
        // The wire needs 16.7 ms: 4.3 ms more is within the 5 ms allowed, 5.3 ms is not.
        {.name = "late within the allowance",
         .facts = plainSerial,
         .line = {{21}},
         .expected = {{K::HeldReply, S::Ok, "no reply is held"}}},
        {.name = "late beyond the allowance on a serial port without adapter",
         .facts = plainSerial,
         .line = {{22}},
         .expected = {{K::Device, S::Ok, "tells nothing more"},
                      {K::HeldReply, S::Warning, "slow virtual machine", 5}}},
        {.name = "held in two of five exchanges is not most",
         .facts = plainSerial,
         .line = {{60, 17, 60, 17, 17}},
         .expected = {{K::HeldReply, S::Ok, "no reply is held"},
                      {K::RoundTrip, S::Ok, "from 17 ms to 60 ms", 17}}},
        {.name = "held in three of five exchanges is most",
         .facts = plainSerial,
         .line = {{60, 17, 60, 17, 60}},
         .expected = {{K::HeldReply, S::Warning, "3 of 5", 43}}},
        {.name = "a device server that packs replies",
         .port = "socket://127.0.0.1:4001",
         .line = {{57}},
         .remarks = {{PortRemarkKind::RoundTripMs, 0}},
         .expected = {{K::Connection, S::Ok, "connected in 3 ms", 3},
                      {K::HeldReply, S::Warning, "packing delay"},
                      {K::HeldReply, S::Warning, "chardelay: false"},
                      {K::HeldReply, S::Warning, "tcp(nodelay)"}},
         .absent = {K::Exists, K::Permission, K::Setting, K::LatencyTimer}},
        {.name = "a network's round trip is no held reply",
         .port = "socket://127.0.0.1:4001",
         .line = {{67}},
         .remarks = {{PortRemarkKind::RoundTripMs, 50}},
         .expected = {{K::Connection, S::Ok, "network round trip 50 ms"},
                      {K::RoundTrip, S::Ok, "plus the network's round trip of 50 ms", 67},
                      {K::HeldReply, S::Ok, "no reply is held"}}},
        {.name = "rfc2217 settings confirmed",
         .port = "rfc2217://127.0.0.1:4001",
         .remarks = {{PortRemarkKind::RoundTripMs, 1}},
         .expected = {{K::Setting, S::Ok, "confirmed DTR on, RTS off"},
                      {K::Setting, S::Ok, "confirmed no parity"}}},
        {.name = "rfc2217 settings confirmed or not",
         .port = "rfc2217://127.0.0.1:4001",
         .remarks = {{PortRemarkKind::RoundTripMs, 1},
                     {PortRemarkKind::SettingUnconfirmed, comport::kSetParity},
                     {PortRemarkKind::SettingUnconfirmed, comport::kSetControl},
                     {PortRemarkKind::SettingUnconfirmed,
                      comport::RemarkValue({comport::kSetDataSize, 8, 7})}},
         .expected = {{K::Setting, S::Ok, "confirmed baud rate 9600"},
                      {K::Setting, S::Ok, "confirmed 1 stop bit"},
                      {K::Setting, S::Ok,
                       "did not confirm DTR/RTS (SET-CONTROL) (a port without modem lines"},
                      {K::Setting, S::Warning, "did not confirm the parity"},
                      {K::Setting, S::Warning, "set 7 data bits; asked for 8"}}},
    };
}

class PortCheckFindings : public ::testing::TestWithParam<Case> {};

// Each row gets fresh fakes and one CheckPort run. The test then checks that expected findings are
// there and absent kinds are not. It also checks that the failure result agrees and that the port
// was only read from.
TEST_P(PortCheckFindings, AreFoundWithTheirStatusAndMeasuredValue) {
    const Case& c = GetParam();
    FakeClock clock;
    FakeOpener opener(c.line, clock);
    opener.openError = c.openError;
    opener.remarks = c.remarks;
    // Every successful open takes 3 ms of fake time, which "connected in 3 ms" expects for the
    // network rows.
    opener.openMs = 3;
    FakeSystem system;
    system.facts = c.facts;
    system.latency = c.latency;
    system.holders = c.holders;
    // Both adapter ports are listed, so an OtherPorts finding can name /dev/ttyUSB1 beside the
    // port being checked.
    system.adapterPorts = {"/dev/ttyUSB0", "/dev/ttyUSB1"};

    const std::vector<Finding> findings = CheckPort(c.port, {opener, clock, system});

    std::string all;
    for (const Finding& f : findings)
        all += FindingLine(f) + "\n";
    for (const Expected& e : c.expected) {
        // One finding may satisfy several expectations that match different pieces of its text.
        // The permission and holder rows rely on this for the value and the advice.
        const bool found = std::any_of(findings.begin(), findings.end(), [&](const Finding& f) {
            return f.kind == e.kind && f.status == e.status &&
                   (f.value + " " + f.todo).find(e.says) != std::string::npos &&
                   (!e.ms || f.ms == e.ms);
        });
        EXPECT_TRUE(found) << KindWord(e.kind) << " " << StatusWord(e.status) << " \"" << e.says
                           << "\"" << (e.ms ? " " + std::to_string(*e.ms) + " ms" : "")
                           << " not among:\n"
                           << all;
    }
    for (const FindingKind kind : c.absent)
        EXPECT_TRUE(std::none_of(findings.begin(), findings.end(),
                                 [&](const Finding& f) { return f.kind == kind; }))
            << KindWord(kind) << " found in:\n"
            << all;
    // A failure and the exit status go together.
    const bool failureExpected = std::any_of(c.expected.begin(), c.expected.end(), [](auto& e) {
        return e.status == FindingStatus::Failure;
    });
    EXPECT_EQ(AnyFailure(findings), failureExpected) << all;

    // Silent rows may open the port but must write nothing. Unopened rows must not even call Open.
    if (c.silent || c.unopened) {
        EXPECT_TRUE(opener.written.empty()) << all;
    }
    if (c.unopened) {
        EXPECT_EQ(opener.opens, 0) << all;
    }
    // Read-only: the wake frame and the identity request, and nothing else, ever.
    const Frame identity = MakeCommandFrame(kCmdIdentity);
    // In every row, each written frame must be the wake frame or the bare identity request, so the
    // check never sends another command.
    for (const Frame& frame : opener.written)
        EXPECT_TRUE(frame == kWakeFrame || frame == identity);
}

// Test names may hold only letters, digits and underscores, so every other character in a row name
// becomes '_'.
INSTANTIATE_TEST_SUITE_P(Table, PortCheckFindings, ::testing::ValuesIn(Cases()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// The check's own pauses: the two wake pauses, then the exchanges back to back, a retry pause
// only after one that got no answer; the port is opened once.
TEST(PortCheckTiming, WakesTwiceThenMeasuresFiveExchanges) {
    // Answers every exchange in 17 ms except exchange 2, the third read, which stays silent.
    FakeLine line{{17}, {2}};
    FakeClock clock;
    FakeOpener opener(line, clock);
    FakeSystem system;
    const std::vector<Finding> findings = CheckPort("/dev/ttyUSB0", {opener, clock, system});
    // Two 100 ms wake pauses, then a single 100 ms retry pause after the silent exchange. Answered
    // exchanges follow one another with no pause.
    EXPECT_EQ(clock.Sleeps(), (std::vector<int32_t>{100, 100, 100}));
    EXPECT_EQ(opener.opens, 1);
    const Frame identity = MakeCommandFrame(kCmdIdentity);
    // The silent exchange is not sent again: two wake frames and then exactly five identity
    // requests.
    EXPECT_EQ(opener.written, (std::vector<Frame>{kWakeFrame, kWakeFrame, identity, identity,
                                                  identity, identity, identity}));
}

TEST(PortCheckText, ShowsTheStatusAsAWordAndOutsideTextAsTheTerminalMay) {
    // The value carries an escape sequence. The printed line must not contain the escape byte,
    // must begin with the status word and the kind, and must add the advice after "; to do: ".
    const Finding f{FindingKind::Device, FindingStatus::Warning, "adapter \x1b[2Jname", "do it",
                    std::nullopt};
    const std::string line = FindingLine(f);
    EXPECT_EQ(line.rfind("warning  device: adapter ", 0), 0u) << line;
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    EXPECT_NE(line.find("; to do: do it"), std::string::npos) << line;
    // The kind appears as "round trip" and inner quotes are escaped, with ms a bare number. An
    // empty advice adds no field to the JSON.
    EXPECT_EQ(
        FindingJson("COM3", {FindingKind::RoundTrip, FindingStatus::Ok, "median \"17\"", "", 17}),
        "{\"port\":\"COM3\",\"finding\":\"round trip\",\"status\":\"ok\","
        "\"value\":\"median \\\"17\\\"\",\"ms\":17}");
}

} // namespace
} // namespace klx
