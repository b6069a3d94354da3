#pragma once
// The device map of Linux, read from sysfs: every tty with hardware behind it, named after the
// driver bound to it ("\device\vcp0" for the adapters' driver), numbered per driver in the
// natural order of the tty names.

#include "app/PortList.h"

#include <string>
#include <vector>

namespace klx {

// /sys/class/tty below sysRoot; port names "/dev/<tty>".
class SysfsDeviceMap : public DeviceMapSource {
public:
    explicit SysfsDeviceMap(std::string sysRoot = "/sys");
    std::vector<DeviceMapEntry> Read() const override;

private:
    std::string sysRoot_;
};

} // namespace klx
