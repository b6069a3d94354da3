/*
 * Tests GetMemoryMap, which fills the regions of a MemoryMap for a 16-bit platform code. Each map
 * starts from Garbage, so a region the function leaves unwritten shows up as a failure in
 * ExpectRegion. Unknown codes must leave every region unused and zeroed. A few platforms are
 * checked row by row. One test walks all 65536 codes and holds every map to the block, bound and
 * known-platform rules, checked against CheckPlatform.
 */
#include "firmware/DeviceTables.h"
#include "firmware/MemoryMap.h"

#include <gtest/gtest.h>

namespace klx {
namespace {

// Every field is set to a used, non-zero value, so any region or field GetMemoryMap does not
// overwrite keeps it and fails the checks.
MemoryMap Garbage() {
    MemoryMap map;
    for (MemoryRegion& region : map.regions)
        region = MemoryRegion{true, 0x1234, 0x5678};
    return map;
}

MemoryMap MapOf(uint16_t platform) {
    MemoryMap map = Garbage();
    GetMemoryMap(platform, map);
    return map;
}

void ExpectRegion(const MemoryRegion& region, bool used, int32_t first, int32_t last) {
    EXPECT_EQ(region.used, used);
    EXPECT_EQ(region.first, first);
    EXPECT_EQ(region.last, last);
}

// 0xFFFD and 0xFFFF sit on either side of the mapped code 0xFFFE, so a range test that is off by
// one would wrongly map one of them.
TEST(MemoryMap, UnknownPlatformsClearWhateverTheMapHeld) {
    for (uint16_t platform : {uint16_t{16}, uint16_t{0xFFFD}, uint16_t{0xFFFF}}) {
        SCOPED_TRACE(platform);
        const MemoryMap map = MapOf(platform);
        for (const MemoryRegion& region : map.regions)
            ExpectRegion(region, false, 0, 0);
    }
}

// 0xFFFE must copy platform 6 everywhere but region 5, which starts 0x600 bytes lower, that is 24
// more 64-byte blocks (0x4600 - 0x4000 = 1536 = 24 * 64).
TEST(MemoryMap, SpecialPlatformDiffersFromPlatform6OnlyInRegion5) {
    const MemoryMap special = MapOf(0xFFFE);
    const MemoryMap six = MapOf(6);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        if (i == 5)
            continue;
        ExpectRegion(special.regions[i], six.regions[i].used, six.regions[i].first,
                     six.regions[i].last);
    }
    ExpectRegion(six.regions[5], true, 0x4600, 0xF7FF);
    ExpectRegion(special.regions[5], true, 0x4000, 0xF7FF);
}

TEST(MemoryMap, SelectedRows) {
    const MemoryMap ten = MapOf(10);
    ExpectRegion(ten.regions[0], true, 0x1000, 0x103F);
    ExpectRegion(ten.regions[1], false, 0, 0);
    ExpectRegion(ten.regions[2], true, 0x1040, 0x107F);
    ExpectRegion(ten.regions[3], true, 0x1080, 0x10BF);

    const MemoryMap eight = MapOf(8); // region 0 lies above regions 1 and 2
    ExpectRegion(eight.regions[0], true, 0x1900, 0x197F);
    ExpectRegion(eight.regions[1], true, 0x1880, 0x18FF);
    ExpectRegion(eight.regions[2], true, 0x1800, 0x187F);
    // Region 6 here spans 0x243FF + 1 - 0x10000 = 0x14400 bytes, which is 1296 whole 64-byte
    // blocks.
    ExpectRegion(eight.regions[6], true, 0x10000, 0x243FF);

    const MemoryMap fourteen = MapOf(14); // the largest address of all maps
    ExpectRegion(fourteen.regions[2], true, 0x5C00, 0x7FFF);
    ExpectRegion(fourteen.regions[5], true, 0x5C00, 0xF7FF);
    // 0x45BFF is the bound EveryMapKeepsTheInvariants holds every map to.
    ExpectRegion(fourteen.regions[6], true, 0x10000, 0x45BFF);
}

// The update procedure derives its class-read address from region 0's first address.
TEST(MemoryMap, FirstAddressOfRegion0) {
    const struct {
        uint16_t platform;
        int32_t first;
    } cases[] = {{0, 0},       {1, 0x1000},     {2, 0x1000},  {3, 0},       {4, 0x1000},
                 {5, 0x1000},  {6, 0x1000},     {7, 0x1000},  {8, 0x1900},  {9, 0x1000},
                 {10, 0x1000}, {11, 0x1900},    {12, 0x1800}, {13, 0x1800}, {14, 0x1800},
                 {15, 0x1800}, {0xFFFE, 0x1000}};
    for (const auto& c : cases)
        EXPECT_EQ(MapOf(c.platform).regions[0].first, c.first) << c.platform;
    // 0x1800 / 64 = 6144 / 64 = 96, so region 0 of platform 12 begins at block 96.
    EXPECT_EQ(MapOf(12).regions[0].first / 64, 96);
}

TEST(MemoryMap, Region5StartsTheBuiltInImages) {
    EXPECT_EQ(MapOf(1).regions[5].first, 0x2800);
    EXPECT_EQ(MapOf(4).regions[5].first, 0x4400);
    EXPECT_EQ(MapOf(12).regions[5].first, 0x4A00);
}

// Over every 16-bit code: a map exactly for the named platforms, made of whole 64-byte blocks,
// region 5 ending at 0xF7FF, region 6 starting at 0x10000, all within 19 bits.
TEST(MemoryMap, EveryMapKeepsTheInvariants) {
    // Counts the codes that yield any used region; 17 equals the number of codes listed in
    // FirstAddressOfRegion0.
    int mapped = 0;
    // The counter is 32-bit because a uint16_t can never exceed 0xFFFF, so the loop would never
    // end.
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        const auto platform = static_cast<uint16_t>(code);
        const MemoryMap map = MapOf(platform);
        bool any = false;
        for (const MemoryRegion& region : map.regions) {
            if (!region.used) {
                ASSERT_EQ(region.first, 0) << code;
                ASSERT_EQ(region.last, 0) << code;
                continue;
            }
            any = true;
            ASSERT_LE(region.first, region.last) << code;
            // Whole blocks: first is a multiple of 64 and last is one below such a multiple, as in
            // 0x1000..0x103F.
            ASSERT_EQ(region.first % 64, 0) << code;
            ASSERT_EQ((region.last + 1) % 64, 0) << code;
            // 0x45BFF is below 0x80000, so every address fits in 19 bits.
            ASSERT_LE(region.last, 0x45BFF) << code;
        }
        // A map has some used region exactly when CheckPlatform knows the code.
        ASSERT_EQ(any, CheckPlatform(platform) != kCodeUnknown) << code;
        if (!any)
            continue;
        ++mapped;
        ASSERT_TRUE(map.regions[5].used) << code;
        ASSERT_EQ(map.regions[5].last, 0xF7FF) << code;
        // Region 6 may be unused; only when it is used must it start at 0x10000.
        if (map.regions[6].used) {
            ASSERT_EQ(map.regions[6].first, 0x10000) << code;
        }
    }
    EXPECT_EQ(mapped, 17);
}

} // namespace
} // namespace klx
