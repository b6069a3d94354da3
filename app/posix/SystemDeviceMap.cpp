/*
 * Hands out the system's device map, read from sysfs below /sys.
 */
#include "app/PortList.h"

namespace klx {

std::unique_ptr<DeviceMapSource> SystemDeviceMap() {
    return std::make_unique<SysfsDeviceMap>("/sys");
}

} // namespace klx
