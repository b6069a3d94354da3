/*
 * Maps a platform number to its seven memory regions through a constant table of per-platform
 * ranges. Each table entry lists seven slots in the same order as MemoryMap::regions, with kNone
 * marking a slot the platform lacks. GetMemoryMap clears the caller's map, looks up the platform
 * and copies each used slot across, so a platform missing from the table yields a map with every
 * region unused.
 */
#include "firmware/MemoryMap.h"

#include <algorithm>
#include <iterator>

namespace klx {
namespace {

struct Range {
    // A first of -1 marks the slot unused; int32_t is needed because some ranges end past 0xFFFF,
    // for example 0x45BFF.
    int32_t first; // -1: region not used
    int32_t last;
};

constexpr Range kNone = {-1, -1};

struct PlatformMap {
    uint16_t Platform;
    // Slot i here fills map.regions[i] in GetMemoryMap.
    Range regions[7];
};

constexpr PlatformMap kMaps[] = {
    {0, {kNone, {0x1000, 0x107F}, {0x1080, 0x10FF}, kNone, kNone, {0x2500, 0xF7FF}, kNone}},
    {1,
     {{0x1000, 0x107F}, {0x1080, 0x10FF}, {0x2600, 0x27FF}, kNone, kNone, {0x2800, 0xF7FF}, kNone}},
    {2,
     {{0x1000, 0x103F},
      {0x1040, 0x10BF},
      {0x3200, 0x33FF},
      {0x3100, 0x31FF},
      kNone,
      {0x3400, 0xF7FF},
      kNone}},
    {3, {kNone, {0x1000, 0x107F}, {0x1080, 0x10FF}, kNone, kNone, {0x8000, 0xF7FF}, kNone}},
    {4,
     {{0x1000, 0x107F}, {0x1080, 0x10FF}, {0x4200, 0x43FF}, kNone, kNone, {0x4400, 0xF7FF}, kNone}},
    {5,
     {{0x1000, 0x107F}, {0x1080, 0x10FF}, {0x8200, 0x83FF}, kNone, kNone, {0x8400, 0xF7FF}, kNone}},
    {6,
     {{0x1000, 0x107F},
      {0x1080, 0x10FF},
      {0x4200, 0x43FF},
      {0x4000, 0x41FF},
      {0x4400, 0x45FF},
      {0x4600, 0xF7FF},
      kNone}},
    {7,
     {{0x1000, 0x103F},
      {0x1040, 0x10BF},
      {0x3200, 0x33FF},
      {0x3100, 0x31FF},
      kNone,
      {0x3A00, 0xF7FF},
      {0x10000, 0x19FFF}}},
    {8,
     {{0x1900, 0x197F},
      {0x1880, 0x18FF},
      {0x1800, 0x187F},
      kNone,
      kNone,
      {0x4400, 0xF7FF},
      {0x10000, 0x243FF}}},
    {9,
     {{0x1000, 0x10FF},
      {0x4000, 0x41FF},
      {0x4200, 0x43FF},
      {0x4400, 0x45FF},
      {0x4600, 0x49FF},
      {0x4A00, 0xF7FF},
      kNone}},
    {10,
     {{0x1000, 0x103F}, kNone, {0x1040, 0x107F}, {0x1080, 0x10BF}, kNone, {0x8000, 0xF7FF}, kNone}},
    {11,
     {{0x1900, 0x197F},
      {0x1880, 0x18FF},
      {0x1800, 0x187F},
      kNone,
      kNone,
      {0x4400, 0xF7FF},
      {0x10000, 0x143FF}}},
    {12,
     {{0x1800, 0x187F},
      {0x4400, 0x45FF},
      {0x4600, 0x47FF},
      kNone,
      kNone,
      {0x4A00, 0xF7FF},
      {0x10000, 0x243FF}}},
    {13,
     {{0x1800, 0x187F},
      kNone,
      {0x5C00, 0x83FF},
      kNone,
      kNone,
      {0x5C00, 0xF7FF},
      {0x10000, 0x25BFF}}},
    {14,
     {{0x1800, 0x187F},
      kNone,
      {0x5C00, 0x7FFF},
      kNone,
      kNone,
      {0x5C00, 0xF7FF},
      {0x10000, 0x45BFF}}},
    {15,
     {{0x1800, 0x187F},
      {0x5C00, 0x63FF},
      kNone,
      kNone,
      kNone,
      {0x8000, 0xF7FF},
      {0x10000, 0x42BFF}}},
    {0xFFFE,
     {{0x1000, 0x107F},
      {0x1080, 0x10FF},
      {0x4200, 0x43FF},
      {0x4000, 0x41FF},
      {0x4400, 0x45FF},
      {0x4000, 0xF7FF},
      kNone}},
};

} // namespace

void GetMemoryMap(uint16_t platform, MemoryMap& map) {
    // Resetting first means a platform missing from the table, or a slot holding kNone, reads as
    // unused instead of keeping the caller's old values.
    map = MemoryMap{};
    // Linear search where the first entry whose Platform matches wins; 0xFFFE is looked up like
    // any other number.
    const auto it =
        std::find_if(std::begin(kMaps), std::end(kMaps),
                     [platform](const PlatformMap& m) { return m.Platform == platform; });
    if (it == std::end(kMaps))
        return;
    for (int i = 0; i < 7; ++i) {
        const Range& range = it->regions[i];
        // Example: platform 0 sets regions 1, 2 and 5, with regions[5] = {true, 0x2500, 0xF7FF},
        // while regions 0, 3, 4 and 6 stay unused.
        if (range.first >= 0)
            map.regions[i] = MemoryRegion{true, range.first, range.last};
    }
}

} // namespace klx
