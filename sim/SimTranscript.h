#pragma once
// Timestamped record of what crossed the line in both directions, written out at the end.

#include <cstdint>
#include <string>
#include <vector>

namespace klx::sim {

using SimMicros = int64_t; // monotonic microseconds

class SimTranscript {
public:
    // dir: "RX", "TX" or "--" for events of the logger itself.
    void Add(SimMicros at, const char* dir, const std::string& text);
    void AddFrame(SimMicros at, const char* dir, const uint8_t* data, size_t count,
                  const std::string& note = {});

    const std::vector<std::string>& Lines() const { return lines_; }
    // Times are shown relative to this instant.
    void SetOrigin(SimMicros origin) { origin_ = origin; }

private:
    SimMicros origin_ = 0;
    std::vector<std::string> lines_;
};

std::string HexBytes(const uint8_t* data, size_t count);

} // namespace klx::sim
