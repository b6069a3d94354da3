#include "app/WireTrace.h"

#include "app/LocalTime.h"
#include "app/RunLog.h"
#include "app/ShownText.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace klx {

namespace {

// A trace goes to a regular file or a new one, as the run log does: a FIFO without a reader would
// block the open, a device would take the transcript.
std::FILE* OpenTrace(const std::string& path, std::error_code& error) {
    if ((error = CheckRegularOrMissing(path)))
        return nullptr;
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file)
        error = {errno != 0 ? errno : EIO, std::generic_category()};
    return file;
}

// A text from outside as one field: in quotes, shown as a terminal may show it. The quote and
// the backslash become "\x22" and "\x5C" first, as the data lines write a backslash: a quoted
// value then never holds a quote, and every backslash in it starts a "\xNN".
std::string Quoted(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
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
    if (!e.error)
        return text + " result=ok";
    return text + " result=failed reason=" + Quoted(e.error.message());
}

std::string Fields(const ConnectEvent& e) {
    return "connect address=" + Quoted(e.address) + " ms=" + Number(e.tookMs) +
           " rtt=" + Number(e.roundTripMs);
}

std::string Fields(const LineSettingsEvent& e) {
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

WireTrace::WireTrace(const std::string& path, const std::string& heading)
    : file_(OpenTrace(path, openError_)) {
    if (!file_)
        return;
    const TimeOfDay now = LocalTimeOfDay();
    if (std::fprintf(file_, "==== %04d-%02d-%02d %02d:%02d:%02d %s ====\n", now.year, now.month,
                     now.day, now.hour, now.minute, now.second, heading.c_str()) < 0 ||
        std::fflush(file_) != 0)
        NoteWriteError(errno);
}

std::string WireTrace::OpenFailure() const {
    return openError_ ? openError_.message() : std::strerror(EIO);
}

WireTrace::~WireTrace() {
    Finish();
}

std::string WireTrace::Describe(WireDirection dir, WireKind kind, const uint8_t* data,
                                uint32_t count) {
    std::string line = dir == WireDirection::Sent ? "> " : "< ";
    if (count == 0)
        return line + (kind == WireKind::Frame ? "frame" : "line ") + " (nothing)";
    if (kind == WireKind::Frame) {
        line += "frame";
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
    const int64_t shown = ms < 0 ? 0 : ms;
    std::snprintf(time, sizeof time, "%5" PRId64 ".%03" PRId64, shown / 1000, shown % 1000);
    return std::string(time) + " ! " + std::visit([](const auto& e) { return Fields(e); }, event);
}

void WireTrace::OnControl(int64_t ms, const ControlEvent& event) noexcept {
    if (!file_)
        return;
    try {
        WriteLine(DescribeControl(ms, event));
    } catch (...) {
        std::lock_guard lock(mutex_);
        NoteWriteError(ENOMEM);
    }
}

void WireTrace::WriteLine(const std::string& line) noexcept {
    std::lock_guard lock(mutex_);
    if (!file_)
        return;
    if (std::fprintf(file_, "%s\n", line.c_str()) < 0 || std::fflush(file_) != 0)
        NoteWriteError(errno);
}

void WireTrace::OnWire(WireDirection direction, WireKind kind, const uint8_t* data,
                       uint32_t count) noexcept {
    if (!file_)
        return;
    try {
        const TimeOfDay now = LocalTimeOfDay();
        const std::string text = Describe(direction, kind, data, count);
        std::lock_guard lock(mutex_);
        if (std::fprintf(file_, "%02d:%02d:%02d.%03d %s\n", now.hour, now.minute, now.second,
                         now.millisecond, text.c_str()) < 0 ||
            std::fflush(file_) != 0)
            NoteWriteError(errno);
    } catch (...) {
        // The run goes on; the line is lost and the trace is reported as incomplete.
        std::lock_guard lock(mutex_);
        NoteWriteError(ENOMEM);
    }
}

void WireTrace::NoteWriteError(int error) {
    if (writeError_ == 0)
        writeError_ = error != 0 ? error : EIO;
}

std::optional<std::string> WireTrace::Finish() {
    std::lock_guard lock(mutex_);
    if (file_) {
        if (std::fclose(file_) != 0)
            NoteWriteError(errno);
        file_ = nullptr;
    }
    if (writeError_ == 0)
        return std::nullopt;
    return std::string(std::strerror(writeError_));
}

} // namespace klx
