#pragma once
// How a reply leaves the logger's serial line, shared by every server of the logger: byte by
// byte at the line's speed, the tail held by a USB adapter when there is one.

#include "sim/SimLogger.h"
#include "sim/SimTranscript.h"
#include "sim/UsbAdapter.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace klx::sim {

// When the adapter passes on the tail of a reply that began to go out at `start`.
inline SimMicros TailDue(const SimOutput& out, SimMicros start, SimMicros charTime,
                         const UsbAdapter& adapter) {
    return start + static_cast<SimMicros>(out.bytes.size()) * charTime + adapter.HoldMicros();
}

// Bytes of a reply that began to go out at `start` passed on by `now`: byte i once the line has
// carried the bytes before it, the tail only when the adapter lets it go.
inline size_t BytesDue(const SimOutput& out, SimMicros start, SimMicros now, SimMicros charTime,
                       const UsbAdapter& adapter) {
    size_t due = out.bytes.size();
    if (charTime)
        due = std::min(due, static_cast<size_t>((now - start) / charTime + 1));
    if (now < TailDue(out, start, charTime, adapter))
        due = std::min(due, adapter.TailStart(out.bytes.size()));
    return due;
}

// When more of a reply that began at `start` is due, `sent` bytes of it being out.
inline SimMicros NextBytesDue(const SimOutput& out, SimMicros start, size_t sent,
                              SimMicros charTime, const UsbAdapter& adapter) {
    SimMicros next = start + static_cast<SimMicros>(sent) * charTime;
    if (sent >= adapter.TailStart(out.bytes.size()))
        next = std::max(next, TailDue(out, start, charTime, adapter));
    return next;
}

// A reply as the transcript shows it: a line as text, a frame or stray bytes in hex.
inline std::string OutputText(const SimOutput& out) {
    const char* kind = out.kind == SimOutput::Line    ? "line "
                       : out.kind == SimOutput::Frame ? "frame "
                                                      : "stray ";
    return kind + (out.kind == SimOutput::Line ? std::string(out.bytes.begin(), out.bytes.end())
                                               : HexBytes(out.bytes.data(), out.bytes.size()));
}

} // namespace klx::sim
