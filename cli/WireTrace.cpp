#include "cli/WireTrace.h"

#include "app/LocalTime.h"
#include "app/RunLog.h"

#include <cerrno>
#include <cstring>

namespace klx::cli {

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

} // namespace klx::cli
