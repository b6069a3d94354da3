/*
 * Writes a plain-text trace of a port's traffic to a file. Each frame or record sent or received
 * gets one timestamped line, and each control event gets one line: open, connect, line settings,
 * negotiation, purge, deadline, loss, close and retry. The constructor opens the file and writes a
 * heading. OnWire and OnControl serialize on mutex_ and never throw; an exception inside them is
 * turned into a noted write error so the run goes on. Negotiation lines are capped per connection,
 * and the excess is counted and written as one untraced line at close or in Finish. Finish, which
 * the destructor also runs, closes the file and returns the first write error, if any.
 */
#include "app/WireTrace.h"

#include "app/LocalTime.h"
#include "app/RunLog.h"
#include "app/ShownText.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace klx {

namespace {

// A text from outside as one field: in quotes, shown as a terminal may show it. The quote and
// the backslash become "\x22" and "\x5C" first, as the data lines write a backslash: a quoted
// value then never holds a quote, and every backslash in it starts a "\xNN".
std::string Quoted(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    // For example, the text ab"c is written as "ab\x22c", and a backslash becomes \x5C.
    for (char c : text) {
        if (c == '"')
            plain += "\\x22";
        else if (c == '\\')
            plain += "\\x5C";
        else
            plain += c;
    }
    return '"' + TerminalText(plain) + '"';
}

std::string Number(int64_t value) {
    return std::to_string(value);
}

const char* OnOff(bool on) {
    return on ? "on" : "off";
}

// Names the com-port setting codes the trace knows; any other code is written as its number, so
// the event is still recorded.
std::string ComPortSetting(uint8_t command) {
    switch (command) {
    case 1:
        return "baud";
    case 2:
        return "datasize";
    case 3:
        return "parity";
    case 4:
        return "stopsize";
    case 5:
        return "control";
    case 12:
        return "purge";
    default:
        return Number(command);
    }
}

// Unacknowledged falls through to the final return, so any value outside the named steps also
// reads "unacked".
const char* ComPortStepName(ComPortStep step) {
    switch (step) {
    case ComPortStep::Request:
        return "request";
    case ComPortStep::Acknowledged:
        return "ack";
    case ComPortStep::Unacknowledged:
        break;
    }
    return "unacked";
}

// Names the four Telnet negotiation verbs; any other value is written as its number.
std::string TelnetVerb(uint8_t verb) {
    switch (verb) {
    case 251:
        return "WILL";
    case 252:
        return "WONT";
    case 253:
        return "DO";
    case 254:
        return "DONT";
    default:
        return Number(verb);
    }
}

std::string TelnetOption(uint8_t option) {
    switch (option) {
    case 0:
        return "binary";
    case 3:
        return "suppress-go-ahead";
    case 44:
        return "com-port";
    default:
        return Number(option);
    }
}

std::string Fields(const OpenEvent& e) {
    std::string text = "open name=" + Quoted(e.name) + " ms=" + Number(e.tookMs);
    // A default error_code means success. Otherwise the system's message is quoted as the reason.
    if (!e.error)
        return text + " result=ok";
    return text + " result=failed reason=" + Quoted(e.error.message());
}

std::string Fields(const ConnectEvent& e) {
    return "connect address=" + Quoted(e.address) + " ms=" + Number(e.tookMs) +
           " rtt=" + Number(e.roundTripMs);
}

std::string Fields(const LineSettingsEvent& e) {
    // Parity is written as the single character the event holds.
    return "line baud=" + Number(e.baud) + " data=" + Number(e.dataBits) +
           " parity=" + std::string(1, e.parity) + " stop=" + Number(e.stopBits);
}

std::string Fields(const ComPortEvent& e) {
    return std::string("comport step=") + ComPortStepName(e.step) +
           " setting=" + ComPortSetting(e.command) + " value=" + Number(e.value);
}

std::string Fields(const ModemLinesEvent& e) {
    return std::string("modem dtr=") + OnOff(e.dtr) + " rts=" + OnOff(e.rts) +
           " supported=" + (e.supported ? "yes" : "no");
}

std::string Fields(const PurgeEvent& e) {
    // kUnknownCount marks a count the port could not report, and it is written as "?".
    return "purge dropped=" + (e.dropped == kUnknownCount ? std::string("?") : Number(e.dropped));
}

std::string Fields(const DeadlineEvent& e) {
    return std::string("deadline call=") + (e.call == DeadlineCall::Read ? "read" : "write") +
           " asked=" + Number(e.asked) + " done=" + Number(e.done);
}

std::string Fields(const TelnetEvent& e) {
    return std::string("telnet dir=") + (e.sent ? "sent" : "received") +
           " verb=" + TelnetVerb(e.verb) + " option=" + TelnetOption(e.option);
}

std::string Fields(const ConnectionLostEvent& e) {
    return "lost reason=" + Quoted(e.why.message());
}

std::string Fields(const CloseEvent&) {
    return "close";
}

std::string Fields(const RetryEvent& e) {
    return "retry next=" + Number(e.nextTry) + " pause=" + Number(e.pauseMs);
}

} // namespace

// If the file cannot be opened, the error is kept and file_ is dropped. Every later write is then
// a no-op, and OpenFailure can report the error. The heading reads "==== YYYY-MM-DD hh:mm:ss
// heading ====".
WireTrace::WireTrace(const std::string& path, const std::string& heading)
    : file_(std::make_unique<RunLogFile>(path, RunLogFile::Follow::OpenedFile)) {
    if ((openError_ = file_->Open())) {
        file_.reset();
        return;
    }
    const TimeOfDay now = LocalTimeOfDay();
    char date[40];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day,
                  now.hour, now.minute, now.second);
    // WriteLine expects mutex_ to be held, and the constructor keeps that rule too.
    std::lock_guard lock(mutex_);
    WriteLine("==== " + std::string(date) + " " + heading + " ====");
}

std::string WireTrace::OpenFailure() const {
    // With no recorded open error, the generic I/O error text is returned.
    return openError_ ? openError_.message() : std::strerror(EIO);
}

WireTrace::~WireTrace() {
    Finish();
}

std::string WireTrace::Describe(WireDirection dir, WireKind kind, const uint8_t* data,
                                uint32_t count) {
    // For example, a sent frame of bytes 01 A0 gives "> frame 01 A0", and a received record "OK\r"
    // gives "< line  OK\x0D". An empty frame gives "> frame (nothing)"; an empty record gives ">
    // line  (nothing)", with the same double space.
    std::string line = dir == WireDirection::Sent ? "> " : "< ";
    if (count == 0)
        return line + (kind == WireKind::Frame ? "frame" : "line ") + " (nothing)";
    if (kind == WireKind::Frame) {
        line += "frame";
        // Room for a space, two hex digits and the terminator.
        char digits[4];
        for (uint32_t i = 0; i < count; ++i) {
            std::snprintf(digits, sizeof digits, " %02X", data[i]);
            line += digits;
        }
    } else {
        line += "line  ";
        // A record is text; anything else in it is shown escaped so the transcript stays one
        // line per exchange.
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t c = data[i];
            // A backslash is escaped too, so every backslash in a line starts a \xNN, as in
            // Quoted.
            if (c >= 0x20 && c < 0x7F && c != '\\') {
                line += static_cast<char>(c);
            } else {
                char escaped[6];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
                line += escaped;
            }
        }
    }
    return line;
}

std::string WireTrace::DescribeControl(int64_t ms, const ControlEvent& event) {
    // Seconds with milliseconds, right-aligned in nine columns: a control line never starts as
    // a data line's time of day does, and its second field is "!" where a data line has "<" or
    // ">".
    char time[32];
    // Negative times are clamped to zero. For example, 65432 ms gives "   65.432", which is nine
    // columns.
    const int64_t shown = ms < 0 ? 0 : ms;
    std::snprintf(time, sizeof time, "%5" PRId64 ".%03" PRId64, shown / 1000, shown % 1000);
    return std::string(time) + " ! " + std::visit([](const auto& e) { return Fields(e); }, event);
}

std::string WireTrace::DescribeUntraced(int64_t ms, int64_t count) {
    // Takes the first nine characters of a close line at ms, which is its time field alone, so the
    // untraced line lines up with the other control lines.
    return DescribeControl(ms, CloseEvent{}).substr(0, 9) + " ! untraced count=" + Number(count);
}

void WireTrace::OnControl(int64_t ms, const ControlEvent& event) noexcept {
    try {
        std::lock_guard lock(mutex_);
        if (!file_)
            return;
        // What a device server sends unasked has no bound of its own; everything else comes
        // once per open or per exchange of ours.
        if (std::holds_alternative<TelnetEvent>(event) ||
            std::holds_alternative<ComPortEvent>(event)) {
            // Beyond kTracedNegotiationLimit, only the count and the time of the latest dropped
            // event are kept.
            if (negotiation_ >= kTracedNegotiationLimit) {
                ++untraced_;
                lastUntracedMs_ = ms;
                return;
            }
            ++negotiation_;
        } else if (std::holds_alternative<CloseEvent>(event)) {
            // A close first writes the pending untraced summary, then resets the cap so the next
            // connection is traced afresh.
            WriteUntraced();
            negotiation_ = 0;
        }
        WriteLine(DescribeControl(ms, event));
    } catch (...) {
        // The guard in the try block was released during unwinding, so locking again here does not
        // deadlock.
        std::lock_guard lock(mutex_);
        NoteWriteError(std::make_error_code(std::errc::not_enough_memory));
    }
}

// Called with mutex_ held. The count is reset after writing, so each summary is written once.
void WireTrace::WriteUntraced() {
    if (untraced_ == 0)
        return;
    WriteLine(DescribeUntraced(lastUntracedMs_, untraced_));
    untraced_ = 0;
}

// Called with mutex_ held. Does nothing after a failed open or after Finish.
void WireTrace::WriteLine(const std::string& line) {
    if (!file_)
        return;
    if (const std::error_code error = file_->Append(line))
        NoteWriteError(error);
}

void WireTrace::OnWire(WireDirection direction, WireKind kind, const uint8_t* data,
                       uint32_t count) noexcept {
    try {
        // The time is taken before the lock, so the line shows when the call came rather than when
        // the lock was acquired.
        const TimeOfDay now = LocalTimeOfDay();
        char time[16];
        // Writes "hh:mm:ss.mmm " into the 16-byte buffer.
        std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d ", now.hour, now.minute, now.second,
                      now.millisecond);
        const std::string line = time + Describe(direction, kind, data, count);
        std::lock_guard lock(mutex_);
        WriteLine(line);
    } catch (...) {
        // The run goes on; the line is lost and the trace is reported as incomplete.
        std::lock_guard lock(mutex_);
        NoteWriteError(std::make_error_code(std::errc::not_enough_memory));
    }
}

void WireTrace::NoteWriteError(const std::error_code& error) {
    // Only the first error is kept; later ones never replace it.
    if (!writeError_)
        writeError_ = error;
}

// Flushes any pending untraced summary, then drops the file. A second call finds no file and
// reports only the stored error again. The destructor discards this result.
std::optional<std::string> WireTrace::Finish() {
    std::lock_guard lock(mutex_);
    if (file_) {
        try {
            WriteUntraced();
        } catch (...) {
            NoteWriteError(std::make_error_code(std::errc::not_enough_memory));
        }
        file_.reset();
    }
    if (!writeError_)
        return std::nullopt;
    return writeError_.message();
}

} // namespace klx
