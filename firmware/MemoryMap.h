#pragma once
// Memory regions of each platform.

#include <cstdint>

namespace klx {

struct TMemoryRegion {
    bool Used = false;
    int32_t First = 0;
    int32_t Last = 0;
};

struct TMemoryMap {
    TMemoryRegion Regions[7];
};

// Fills map completely; a platform without a map leaves every region unused.
void GetMemoryMap(uint16_t platform, TMemoryMap& map);

} // namespace klx
