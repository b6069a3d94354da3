#include "app/posix/SysfsDeviceMap.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

namespace klx {

namespace fs = std::filesystem;

namespace {

// The USB-serial driver of the adapters the logger is attached through.
constexpr std::string_view kVcpDriver = "ftdi_sio";

bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Orders names the way a person reads them: runs of digits compare by value, so ttyUSB2 comes
// before ttyUSB10. Equal-valued names ("tty01" and "tty1") fall back to plain order so that the
// order stays strict.
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            size_t endA = i;
            while (endA < a.size() && IsDigit(a[endA]))
                ++endA;
            size_t endB = j;
            while (endB < b.size() && IsDigit(b[endB]))
                ++endB;
            size_t startA = i;
            while (startA + 1 < endA && a[startA] == '0')
                ++startA;
            size_t startB = j;
            while (startB + 1 < endB && b[startB] == '0')
                ++startB;
            const std::string_view runA(a.data() + startA, endA - startA);
            const std::string_view runB(b.data() + startB, endB - startB);
            if (runA.size() != runB.size())
                return runA.size() < runB.size();
            if (runA != runB)
                return runA < runB;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return j < b.size();
    return a < b;
}

// The driver bound to a tty's device. For USB adapters the tty's device is either the
// usb-serial port or the USB interface; when the device itself carries no driver link, its
// parent is asked, but no further up, where the generic USB or bus drivers sit.
std::optional<std::string> DriverOf(const fs::path& deviceLink) {
    std::error_code ec;
    fs::path device = fs::canonical(deviceLink, ec);
    if (ec)
        return std::nullopt;
    for (int level = 0; level < 2; ++level) {
        const fs::path target = fs::read_symlink(device / "driver", ec);
        if (!ec && !target.filename().empty())
            return target.filename().string();
        if (!device.has_parent_path() || device.parent_path() == device)
            break;
        device = device.parent_path();
    }
    return std::nullopt;
}

} // namespace

SysfsDeviceMap::SysfsDeviceMap(std::string sysRoot) : sysRoot_(std::move(sysRoot)) {}

std::vector<DeviceMapEntry> SysfsDeviceMap::Read() const {
    // Only ttys with a device link are hardware; virtual consoles and pseudo-terminals have none.
    struct Tty {
        std::string name;
        std::string driver;
    };
    std::vector<Tty> ttys;
    std::error_code ec;
    fs::directory_iterator it(fs::path(sysRoot_) / "class" / "tty", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path deviceLink = it->path() / "device";
        std::error_code linkError;
        if (!fs::exists(fs::symlink_status(deviceLink, linkError)))
            continue;
        // A device without a driver cannot have registered a tty of its own; if the link cannot
        // be read (the device is going away), the port is left out rather than misnamed.
        if (std::optional<std::string> driver = DriverOf(deviceLink))
            ttys.push_back({it->path().filename().string(), std::move(*driver)});
    }

    std::sort(ttys.begin(), ttys.end(),
              [](const Tty& a, const Tty& b) { return NaturalLess(a.name, b.name); });

    std::map<std::string, int> nextNumber;
    std::vector<DeviceMapEntry> map;
    map.reserve(ttys.size());
    for (const Tty& tty : ttys) {
        const int number = nextNumber[tty.driver]++;
        const std::string base = tty.driver == kVcpDriver ? "vcp" : tty.driver;
        // sysfs writes a '/' in a device name as '!'.
        std::string device = tty.name;
        std::replace(device.begin(), device.end(), '!', '/');
        map.push_back({"\\device\\" + base + std::to_string(number), "/dev/" + device});
    }
    return map;
}

std::unique_ptr<DeviceMapSource> SystemDeviceMap() {
    return std::make_unique<SysfsDeviceMap>("/sys");
}

} // namespace klx
