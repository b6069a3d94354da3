#include "cli/WireTrace.h"

#include <chrono>
#include <ctime>

namespace klx::cli {

WireTrace::WireTrace(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {}

WireTrace::~WireTrace() {
    if (file_)
        std::fclose(file_);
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

void WireTrace::OnWire(WireDirection dir, WireKind kind, const uint8_t* data,
                       uint32_t count) noexcept {
    if (!file_)
        return;
    try {
        const auto now = std::chrono::system_clock::now();
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
            1000;
        std::tm local{};
        localtime_r(&seconds, &local);
        const std::string text = Describe(dir, kind, data, count);
        std::lock_guard lock(mutex_);
        std::fprintf(file_, "%02d:%02d:%02d.%03d %s\n", local.tm_hour, local.tm_min, local.tm_sec,
                     static_cast<int>(ms), text.c_str());
        std::fflush(file_);
    } catch (...) {
        // A transcript line that cannot be written is lost; the run goes on.
    }
}

} // namespace klx::cli
