#pragma once
// Memory regions of each platform.

#include <cstdint>

namespace klx {

struct MemoryRegion {
    bool used = false;
    int32_t first = 0;
    int32_t last = 0;
};

struct MemoryMap {
    MemoryRegion regions[7];
};

// Fills map completely; a platform without a map leaves every region unused.
void GetMemoryMap(uint16_t platform, MemoryMap& map);

} // namespace klx
