#pragma once
// Bounds that both network ports keep against a device server that floods, stalls or talks
// nonsense: no call on the port waits beyond its deadline or past the run's Cancel, and what the
// server sends is never held beyond these.

#include <cstdint>

namespace klx {

// Cancel is looked at at least this often while a network port waits on the server.
inline constexpr int32_t kNetCancelPollMs = 50;
// A purge drops what has arrived; a server still sending after this many bytes or this long is
// flooding the port (a logger at 9600 baud sends about one byte per millisecond).
inline constexpr uint32_t kMaxPurgeBytes = 64 * 1024;
inline constexpr int32_t kMaxPurgeMs = 200;
// Once a purge has dropped more than one chunk (which no logger sends unasked), it waits this
// long for more before it calls the input clear: a flood that comes in bursts is still a flood.
inline constexpr int32_t kFloodGapMs = 20;
// Bytes taken from the connection at a time.
inline constexpr uint32_t kNetReceiveChunk = 4096;

} // namespace klx
