#include "firmware/DeviceTables.h"
#include "firmware/MemoryMap.h"

#include <gtest/gtest.h>

namespace klx {
namespace {

TMemoryMap Garbage() {
    TMemoryMap map;
    for (TMemoryRegion& region : map.Regions)
        region = TMemoryRegion{true, 0x1234, 0x5678};
    return map;
}

TMemoryMap MapOf(uint16_t platform) {
    TMemoryMap map = Garbage();
    GetMemoryMap(platform, map);
    return map;
}

void ExpectRegion(const TMemoryRegion& region, bool used, int32_t first, int32_t last) {
    EXPECT_EQ(region.Used, used);
    EXPECT_EQ(region.First, first);
    EXPECT_EQ(region.Last, last);
}

TEST(MemoryMap, UnknownPlatformsClearWhateverTheMapHeld) {
    for (uint16_t platform : {uint16_t{16}, uint16_t{0xFFFD}, uint16_t{0xFFFF}}) {
        SCOPED_TRACE(platform);
        const TMemoryMap map = MapOf(platform);
        for (const TMemoryRegion& region : map.Regions)
            ExpectRegion(region, false, 0, 0);
    }
}

TEST(MemoryMap, SpecialPlatformDiffersFromPlatform6OnlyInRegion5) {
    const TMemoryMap special = MapOf(0xFFFE);
    const TMemoryMap six = MapOf(6);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        if (i == 5)
            continue;
        ExpectRegion(special.Regions[i], six.Regions[i].Used, six.Regions[i].First,
                     six.Regions[i].Last);
    }
    ExpectRegion(six.Regions[5], true, 0x4600, 0xF7FF);
    ExpectRegion(special.Regions[5], true, 0x4000, 0xF7FF);
}

TEST(MemoryMap, SelectedRows) {
    const TMemoryMap ten = MapOf(10);
    ExpectRegion(ten.Regions[0], true, 0x1000, 0x103F);
    ExpectRegion(ten.Regions[1], false, 0, 0);
    ExpectRegion(ten.Regions[2], true, 0x1040, 0x107F);
    ExpectRegion(ten.Regions[3], true, 0x1080, 0x10BF);

    const TMemoryMap eight = MapOf(8); // region 0 lies above regions 1 and 2
    ExpectRegion(eight.Regions[0], true, 0x1900, 0x197F);
    ExpectRegion(eight.Regions[1], true, 0x1880, 0x18FF);
    ExpectRegion(eight.Regions[2], true, 0x1800, 0x187F);
    ExpectRegion(eight.Regions[6], true, 0x10000, 0x243FF);

    const TMemoryMap fourteen = MapOf(14); // the largest address of all maps
    ExpectRegion(fourteen.Regions[2], true, 0x5C00, 0x7FFF);
    ExpectRegion(fourteen.Regions[5], true, 0x5C00, 0xF7FF);
    ExpectRegion(fourteen.Regions[6], true, 0x10000, 0x45BFF);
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
        EXPECT_EQ(MapOf(c.platform).Regions[0].First, c.first) << c.platform;
    EXPECT_EQ(MapOf(12).Regions[0].First / 64, 96);
}

TEST(MemoryMap, Region5StartsTheBuiltInImages) {
    EXPECT_EQ(MapOf(1).Regions[5].First, 0x2800);
    EXPECT_EQ(MapOf(4).Regions[5].First, 0x4400);
    EXPECT_EQ(MapOf(12).Regions[5].First, 0x4A00);
}

// Over every 16-bit code: a map exactly for the named platforms, made of whole 64-byte blocks,
// region 5 ending at 0xF7FF, region 6 starting at 0x10000, all within 19 bits.
TEST(MemoryMap, EveryMapKeepsTheInvariants) {
    int mapped = 0;
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        const auto platform = static_cast<uint16_t>(code);
        const TMemoryMap map = MapOf(platform);
        bool any = false;
        for (const TMemoryRegion& region : map.Regions) {
            if (!region.Used) {
                ASSERT_EQ(region.First, 0) << code;
                ASSERT_EQ(region.Last, 0) << code;
                continue;
            }
            any = true;
            ASSERT_LE(region.First, region.Last) << code;
            ASSERT_EQ(region.First % 64, 0) << code;
            ASSERT_EQ((region.Last + 1) % 64, 0) << code;
            ASSERT_LE(region.Last, 0x45BFF) << code;
        }
        ASSERT_EQ(any, CheckPlatform(platform) != CODE_UNKNOWN) << code;
        if (!any)
            continue;
        ++mapped;
        ASSERT_TRUE(map.Regions[5].Used) << code;
        ASSERT_EQ(map.Regions[5].Last, 0xF7FF) << code;
        if (map.Regions[6].Used) {
            ASSERT_EQ(map.Regions[6].First, 0x10000) << code;
        }
    }
    EXPECT_EQ(mapped, 17);
}

} // namespace
} // namespace klx
