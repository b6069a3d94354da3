/*
 * Turns the registry's device map into pairs of kernel device name and port name.
 */
#include "app/windows/RegistryDeviceMap.h"

namespace klx {

RegistryDeviceMap::RegistryDeviceMap(RegistryRoot root, std::string keyPath)
    : root_(root), keyPath_(std::move(keyPath)) {}

std::vector<DeviceMapEntry> RegistryDeviceMap::Read() const {
    std::vector<DeviceMapEntry> map;
    // Empty text is skipped as well, so every entry has a port name.
    for (RegistryValue& value : ReadRegistryValues(root_, keyPath_))
        // A value that is not a string names no port.
        if (value.isString && value.text && !value.text->empty())
            map.push_back({std::move(value.name), std::move(*value.text)});
    return map;
}

// The defaults read the SERIALCOMM key under HKLM.
std::unique_ptr<DeviceMapSource> SystemDeviceMap() {
    return std::make_unique<RegistryDeviceMap>();
}

} // namespace klx
