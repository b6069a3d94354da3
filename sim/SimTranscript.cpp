/*
 * Formats bytes as spaced hex, and stamps transcript lines with the time since the origin in
 * milliseconds with three decimals, followed by the direction.
 */
#include "sim/SimTranscript.h"

#include <cstdio>

namespace klx::sim {

std::string HexBytes(const uint8_t* data, size_t count) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < count; ++i) {
        // The space goes only before the second and later bytes, so {0x01, 0xAB} gives "01 AB".
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", data[i]);
        s += buf;
    }
    return s;
}

void SimTranscript::Add(SimMicros at, const char* dir, const std::string& text) {
    const SimMicros rel = at - origin_;
    char stamp[40];
    // For example, 1234 µs after the origin prints as 1.234, with the whole part right-aligned in
    // ten places.
    std::snprintf(stamp, sizeof stamp, "%10lld.%03lld %s ", static_cast<long long>(rel / 1000),
                  static_cast<long long>((rel < 0 ? -rel : rel) % 1000), dir);
    lines_.push_back(stamp + text);
}

void SimTranscript::AddFrame(SimMicros at, const char* dir, const uint8_t* data, size_t count,
                             const std::string& note) {
    std::string text = "frame " + HexBytes(data, count);
    if (!note.empty())
        text += "  (" + note + ")";
    Add(at, dir, text);
}

} // namespace klx::sim
