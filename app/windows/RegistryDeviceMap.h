#pragma once
// The device map of Windows: the values of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, whose names are
// the kernel device names ("\Device\VCP0") and whose data are the port names ("COM5").

#include "app/PortList.h"
#include "app/windows/Registry.h"

#include <string>

namespace klx {

inline constexpr const char* kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

class RegistryDeviceMap : public DeviceMapSource {
public:
    explicit RegistryDeviceMap(RegistryRoot root = RegistryRoot::LocalMachine,
                               std::string keyPath = kSerialCommKey);
    std::vector<DeviceMapEntry> Read() const override;

private:
    RegistryRoot root_;
    std::string keyPath_;
};

} // namespace klx
