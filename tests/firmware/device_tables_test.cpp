/*
 * Checks the device code tables from both sides: a name lookup per table (class, platform, print)
 * and a check function that hands back the code when it is known and kCodeUnknown when it is not.
 * Table and the two dispatch helpers let one loop drive all three tables alike. One test
 * spot-checks named and unnamed codes, one covers callers that hold codes in signed 16-bit
 * variables, and one sweeps all 65536 codes of each table, counting the names and requiring that
 * the name lookup and the check agree.
 */
#include "firmware/DeviceTables.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace klx {
namespace {

// Selects which lookup and check pair NameOf and CheckOf forward to.
enum class Table { Class, Platform, Print };

// Dispatches to the table's name function; the return after the switch is reached only for a value
// outside the three enumerators.
std::string NameOf(Table table, uint16_t code) {
    switch (table) {
    case Table::Class:
        return ClassName(code);
    case Table::Platform:
        return PlatformName(code);
    case Table::Print:
        return PrintName(code);
    }
    return {};
}

// Same dispatch as NameOf, for the validity check.
uint16_t CheckOf(Table table, uint16_t code) {
    switch (table) {
    case Table::Class:
        return CheckClass(code);
    case Table::Platform:
        return CheckPlatform(code);
    case Table::Print:
        return CheckPrint(code);
    }
    return 0;
}

struct NameCase {
    Table table;
    uint16_t code;
    const char* name;
};

TEST(DeviceTables, NamesAndValidity) {
    // A name of "?" in this table means the code must be unknown to both the lookup and the check.
    const NameCase cases[] = {
        {Table::Class, 26118, "KLX56"},
        {Table::Class, 26000, "Prototype"},
        {Table::Class, 26113, "KLX51"},
        {Table::Class, 26122, "SD CARD"},
        {Table::Class, 26123, "KLX60"},
        {Table::Class, 26124, "KLX61"},
        {Table::Class, 26125, "?"},
        {Table::Class, 26126, "KLX62"},
        {Table::Class, 26145, "KLX81"},
        {Table::Class, 26146, "?"},
        {Table::Class, 26147, "?"},
        {Table::Class, 26148, "KLX82"},
        {Table::Class, 0xC800, "BL"},
        {Table::Class, 0xC801, "BL2"},
        {Table::Class, 0xC802, "BL3"},
        {Table::Class, 0xC803, "?"},
        {Table::Class, 0, "?"},
        {Table::Class, 0xFFFF, "?"},
        {Table::Platform, 0, "F1612 A"},
        {Table::Platform, 4, "F1611 B"},
        {Table::Platform, 12, "F5328 A"},
        {Table::Platform, 15, "F5438 WD"},
        {Table::Platform, 16, "?"},
        {Table::Platform, 0xFFFD, "?"},
        {Table::Platform, 0xFFFE, "F1611 C-SP"},
        {Table::Platform, 0xFFFF, "?"},
        {Table::Print, 0, "A0"},
        {Table::Print, 10, "A6/A7/A8"},
        {Table::Print, 11, "N1/2 Display"},
        {Table::Print, 12, "A7/A8 (KLX60)"},
        {Table::Print, 22, "AR9"},
        {Table::Print, 26, "A10 (KLX80)"},
        {Table::Print, 27, "?"},
        {Table::Print, 0xFFFF, "?"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "table " << static_cast<int>(c.table) << " code " << c.code);
        EXPECT_EQ(NameOf(c.table, c.code), c.name);
        // A "?" name means the check must give kCodeUnknown, any other name means it gives the
        // code back: 26118 gives 26118, while 26125 gives kCodeUnknown.
        const uint16_t expected = std::string(c.name) == "?" ? kCodeUnknown : c.code;
        EXPECT_EQ(CheckOf(c.table, c.code), expected);
    }
}

// A caller holding a code in a signed 16-bit variable passes its bit pattern.
TEST(DeviceTables, SignedBitPatternsNameTheSameCodes) {
    // int16_t -14336 has the bit pattern 0xC800 (65536 - 14336 = 51200), the code tabled as BL; -2
    // likewise becomes 0xFFFE.
    EXPECT_EQ(ClassName(static_cast<uint16_t>(int16_t{-14336})), "BL");
    EXPECT_EQ(PlatformName(static_cast<uint16_t>(int16_t{-2})), "F1611 C-SP");
}

// Over every 16-bit code: exactly the tabled number of names, never the name "?" for a valid
// code, and the validity test agreeing with the name lookup.
TEST(DeviceTables, EveryCodeIsNamedOrMarked) {
    // Expected number of named codes per table; adding or removing a table entry must change the
    // matching count here.
    const struct {
        Table table;
        int named;
    } tables[] = {{Table::Class, 37}, {Table::Platform, 17}, {Table::Print, 27}};
    for (const auto& t : tables) {
        int named = 0;
        // The counter is 32 bits wide because a uint16_t counter would wrap from 0xFFFF to 0 and
        // the loop would never end.
        for (uint32_t code = 0; code <= 0xFFFF; ++code) {
            const auto c = static_cast<uint16_t>(code);
            const std::string name = NameOf(t.table, c);
            // Unknown codes must still get a name, "?", never an empty string.
            ASSERT_FALSE(name.empty()) << code;
            if (name != "?") {
                ++named;
                ASSERT_EQ(CheckOf(t.table, c), c) << code;
            } else {
                ASSERT_EQ(CheckOf(t.table, c), kCodeUnknown) << code;
            }
        }
        EXPECT_EQ(named, t.named) << "table " << static_cast<int>(t.table);
        // The marker the check returns is itself unnamed in every table, so looking up a checked
        // unknown code still gives "?".
        EXPECT_EQ(NameOf(t.table, kCodeUnknown), "?");
    }
}

} // namespace
} // namespace klx
