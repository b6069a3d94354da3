// The USB position of a port on Linux: its /dev/serial/by-path link, found in a throw-away /dev
// holding udev's relative links.

#include "app/posix/ByPathPositions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace klx {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSocket2 = "pci-0000:00:14.0-usb-0:1.2:1.0-port0";
constexpr const char* kSocket2v2 = "pci-0000:00:14.0-usbv2-0:1.2:1.0-port0";
constexpr const char* kSocket3 = "pci-0000:00:14.0-usb-0:1.3:1.0-port0";

TEST(ByPathPositions, APortIsNamedByTheLinkOfItsSocket) {
    std::string pattern = (fs::temp_directory_path() / "klx-dev-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dev = pattern;
    const fs::path byPath = dev / "serial" / "by-path";
    fs::create_directories(byPath);
    // Two spellings of one socket, as newer udev makes them; the first in name order is taken.
    fs::create_symlink("../../ttyUSB0", byPath / kSocket2v2);
    fs::create_symlink("../../ttyUSB0", byPath / kSocket2);
    fs::create_symlink("../../ttyUSB1", byPath / kSocket3);
    const ByPathPositions positions(dev.string());
    const std::string socket2 = (byPath / kSocket2).string();

    const struct {
        std::string port;
        std::optional<std::string> position;
    } cases[] = {
        {"/dev/ttyUSB0", socket2},
        {"ttyUSB1", (byPath / kSocket3).string()},
        // A port given by its socket names its position itself.
        {"/dev/serial/by-path/" + std::string(kSocket2), socket2},
        {"/dev/ttyUSB5", std::nullopt},
        {"/dev/ttyUSB", std::nullopt},
        {"socket://127.0.0.1:4001", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(positions.PositionOf(c.port), c.position);
    }
    // No by-path folder (no USB adapter plugged in since boot): no positions.
    EXPECT_EQ(ByPathPositions((dev / "none").string()).PositionOf("/dev/ttyUSB0"), std::nullopt);
    std::error_code ignored;
    fs::remove_all(dev, ignored);
}

} // namespace
} // namespace klx
