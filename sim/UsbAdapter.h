#pragma once
// The logger's USB serial adapter as the updater sees it. The adapter passes what the logger
// sends on in USB packets of 62 data bytes; a packet that is not full waits for the adapter's
// latency timer. So every reply whose length is not a multiple of 62 has a tail that arrives
// only when the timer runs out: 16 ms by default, 1 ms once the updater has asked the driver for
// low latency. A pseudo-terminal cannot carry that request, so the simulator is told of it.

#include "sim/SimConfig.h"

#include <cstddef>
#include <cstdint>

namespace klx::sim {

inline constexpr size_t kUsbPacketData = 62;

class UsbAdapter {
public:
    explicit UsbAdapter(const SimConfig& cfg)
        : holdMicros_(cfg.usbLatencyMs <= 0 ? 0
                      : cfg.usbLowLatency   ? 1000
                                            : int64_t{cfg.usbLatencyMs} * 1000) {}

    // How long the tail of a reply waits after its last byte; 0 without an adapter.
    int64_t HoldMicros() const { return holdMicros_; }

    // Bytes of a reply of `size` bytes that go on at once, in full packets.
    size_t TailStart(size_t size) const {
        return holdMicros_ == 0 ? size : size - size % kUsbPacketData;
    }

private:
    int64_t holdMicros_;
};

} // namespace klx::sim
