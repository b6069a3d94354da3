#pragma once
// Timestamped record of what crossed the line in both directions, written out at the end.

#include <cstdint>
#include <string>
#include <vector>

namespace klx::sim {

using SimMicros = int64_t; // monotonic microseconds

class TSimTranscript {
public:
    // dir: "RX", "TX" or "--" for events of the logger itself.
    void Add(SimMicros at, const char* dir, const std::string& text);
    void AddFrame(SimMicros at, const char* dir, const uint8_t* data, size_t count,
                  const std::string& note = {});

    const std::vector<std::string>& Lines() const { return FLines; }
    // Times are shown relative to this instant.
    void SetOrigin(SimMicros origin) { FOrigin = origin; }

private:
    SimMicros FOrigin = 0;
    std::vector<std::string> FLines;
};

std::string HexBytes(const uint8_t* data, size_t count);

} // namespace klx::sim
