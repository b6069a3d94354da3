/*
 * Pins the version texts built from plain numbers, from a 16-bit word and from a firmware file's
 * header. A third argument of 2 pads the minor to two digits but never cuts a wider one, and a
 * word splits into its high and low bytes. A header's version fields are shown whole, not split
 * into bytes.
 */
#include "firmware/FirmwareFile.h"
#include "protocol/VersionText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace klx {
namespace {

// Builds a header with only the four fields these texts read; every other field keeps its default.
FirmwareHeader Image(uint16_t high, uint16_t low, uint16_t bootloader, uint16_t bootloaderVersion) {
    FirmwareHeader h;
    h.versionHigh = high;
    h.versionLow = low;
    h.bootloader = bootloader;
    h.bootloaderVersion = bootloaderVersion;
    return h;
}

// Every version text the front ends show, from each kind of source.
TEST(VersionText, Cases) {
    const struct {
        const char* what;
        std::function<std::string()> text;
        const char* expected;
    } cases[] = {
        {"plain", [] { return VersionText(1, 8); }, "1.8"},
        {"two minor digits", [] { return VersionText(1, 8, 2); }, "1.08"},
        {"two digits, wider minor", [] { return VersionText(1, 144, 2); }, "1.144"},
        {"two digits, minor 0", [] { return VersionText(2, 0, 2); }, "2.00"},
        {"word: major in the high byte", [] { return VersionWordText(0x0108); }, "1.8"},
        {"word 0", [] { return VersionWordText(0); }, "0.0"},
        {"word 0xFFFF", [] { return VersionWordText(0xFFFF); }, "255.255"},
        {"image", [] { return ImageVersionText(Image(1, 8, 2, 0)); }, "1.08"},
        {"image 2.00", [] { return ImageVersionText(Image(2, 0, 3, 0)); }, "2.00"},
        {"image, wide values", [] { return ImageVersionText(Image(65535, 65535, 3, 0)); },
         "65535.65535"},
        {"image bootloader", [] { return ImageBootloaderText(Image(1, 8, 2, 0)); }, "2.0"},
        // The bootloader version of a file stands as one number, not split into bytes.
        {"image bootloader, wide version",
         [] { return ImageBootloaderText(Image(1, 8, 3, 0x0101)); }, "3.257"},
        {"image bootloader unknown", [] { return ImageBootloaderText(Image(1, 8, 0xFFFF, 1)); },
         "65535.1"},
    };
    // Each case's text is built lazily by its lambda, so a throw surfaces in this loop under the
    // case that caused it.
    for (const auto& c : cases)
        EXPECT_EQ(c.text(), c.expected) << c.what;
}

} // namespace
} // namespace klx
