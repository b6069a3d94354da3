/*
 * Maps logger class, platform and print codes to display names by a linear search of fixed tables,
 * giving "?" for a code with no entry. Class codes are tried against the bootloader generations
 * first, then against the class table. The Check functions use the same lookups, so a code counts
 * as valid exactly when it has a name; otherwise they return kCodeUnknown.
 */
#include "firmware/DeviceTables.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace klx {
namespace {

struct CodeName {
    uint16_t code;
    std::string_view name;
};

// ValidOrUnknown compares names against this text, so a table entry spelled "?" would make its
// code count as unknown.
constexpr std::string_view kNoName = "?";

// The codes have gaps (26000, then 26113 onwards, with 26125 absent), so they are searched rather
// than indexed.
constexpr CodeName kClassNames[] = {
    {26000, "Prototype"}, {26113, "KLX51"}, {26114, "KLX52"}, {26115, "KLX53"}, {26116, "KLX54"},
    {26117, "KLX55"},     {26118, "KLX56"}, {26119, "KLX57"}, {26120, "KLX58"}, {26121, "KLX59"},
    {26122, "SD CARD"},   {26123, "KLX60"}, {26124, "KLX61"}, {26126, "KLX62"}, {26127, "KLX63"},
    {26128, "KLX64"},     {26129, "KLX65"}, {26130, "KLX66"}, {26131, "KLX67"}, {26132, "KLX68"},
    {26133, "KLX69"},     {26134, "KLX70"}, {26135, "KLX71"}, {26136, "KLX72"}, {26137, "KLX73"},
    {26138, "KLX74"},     {26139, "KLX75"}, {26140, "KLX76"}, {26141, "KLX77"}, {26142, "KLX78"},
    {26143, "KLX79"},     {26144, "KLX80"}, {26145, "KLX81"}, {26148, "KLX82"},
};

constexpr CodeName kPlatformNames[] = {
    {0, "F1612 A"},   {1, "F1612 B"},         {2, "F2617 B"},  {3, "F1611 SD"}, {4, "F1611 B"},
    {5, "F1610 B"},   {6, "F1611 C"},         {7, "F2617 C"},  {8, "F5528 A"},  {9, "F1611 D"},
    {10, "F2274 A"},  {11, "F5340 SD"},       {12, "F5328 A"}, {13, "F5419 A"}, {14, "F5438 A"},
    {15, "F5438 WD"}, {0xFFFE, "F1611 C-SP"},
};

constexpr CodeName kPrintNames[] = {
    {0, "A0"},
    {1, "A1"},
    {2, "A2"},
    {3, "B3"},
    {4, "C1"},
    {5, "A3"},
    {6, "A5"},
    {7, "C2"},
    {8, "D1"},
    {9, "C3"},
    {10, "A6/A7/A8"},
    {11, "N1/2 Display"},
    {12, "A7/A8 (KLX60)"},
    {13, "PM0"},
    {14, "N1/2 DAC"},
    {15, "PB0"},
    {16, "E3"},
    {17, "B5"},
    {18, "A9"},
    {19, "A10"},
    {20, "C5"},
    {21, "C6"},
    {22, "AR9"},
    {23, "PM3"},
    {24, "A9 (KLX78)"},
    {25, "A9 (KLX79)"},
    {26, "A10 (KLX80)"},
};

// Linear scan where the first matching entry wins; the returned view points into the static table,
// so it stays valid after the call.
template <size_t N> std::string_view Lookup(const CodeName (&table)[N], uint16_t code) {
    const auto it = std::find_if(std::begin(table), std::end(table),
                                 [code](const CodeName& entry) { return entry.code == code; });
    return it == std::end(table) ? kNoName : it->name;
}

// A code is valid exactly when it has a name; callers carry the marker on for the rest.
uint16_t ValidOrUnknown(std::string_view name, uint16_t code) {
    // CheckPlatform(3) finds "F1611 SD" and returns 3; CheckPlatform(16) gets "?" and returns
    // 0xFFFF. Code 0xFFFE has a name, so it passes unchanged.
    return name == kNoName ? kCodeUnknown : code;
}

std::string_view ClassNameOf(uint16_t code) {
    // A code known both as a generation's class word and in kClassNames takes the generation's
    // name.
    if (const BootloaderGeneration* generation = FindBootloaderGeneration(code))
        return generation->name;
    return Lookup(kClassNames, code);
}

} // namespace

std::string ClassName(uint16_t code) {
    return std::string(ClassNameOf(code));
}

std::string PlatformName(uint16_t code) {
    return std::string(Lookup(kPlatformNames, code));
}

std::string PrintName(uint16_t code) {
    return std::string(Lookup(kPrintNames, code));
}

uint16_t CheckClass(uint16_t code) {
    return ValidOrUnknown(ClassNameOf(code), code);
}

uint16_t CheckPlatform(uint16_t code) {
    return ValidOrUnknown(Lookup(kPlatformNames, code), code);
}

uint16_t CheckPrint(uint16_t code) {
    return ValidOrUnknown(Lookup(kPrintNames, code), code);
}

} // namespace klx
