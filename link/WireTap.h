#pragma once
// A look at every frame and record line that crosses the wire (transcripts, tests).

#include <cstdint>

namespace klx {

enum class WireDirection { Sent, Received };
enum class WireKind { Frame, Line };

class WireTap {
public:
    virtual ~WireTap() = default;
    // Called on the run's thread; must not throw.
    virtual void OnWire(WireDirection direction, WireKind kind, const uint8_t* data,
                        uint32_t count) noexcept = 0;
};

} // namespace klx
