// The positions of Windows: the location path of the USB device behind a COM port
// ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(2)"), the same for a socket whichever COM
// number the adapter in it was given. The port's own device node may carry none (the virtual
// COM port sits on its USB device), so its parents are asked, a few levels up.

#include "app/PortList.h"

#include <windows.h>
// After windows.h:
#include <cfgmgr32.h>
#include <devguid.h>
#include <initguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace klx {

namespace {

// How far up from the port's device node a location path is looked for.
constexpr int kParentLevels = 3;

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// "COM5" of "\\.\COM5" and of "com5".
std::string ComName(const std::string& port) {
    const std::string prefix = "\\\\.\\";
    return Upper(port.rfind(prefix, 0) == 0 ? port.substr(prefix.size()) : port);
}

std::string PortNameOf(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE)
        return {};
    char name[256] = {};
    DWORD size = sizeof name - 1;
    DWORD type = 0;
    const LONG status =
        RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return {};
    return name;
}

// The first of a node's location paths (a list of texts), or nothing.
std::optional<std::string> LocationPathOf(DEVINST node) {
    std::vector<char> paths(1024);
    ULONG size = static_cast<ULONG>(paths.size());
    ULONG type = 0;
    if (CM_Get_DevNode_Registry_PropertyA(node, CM_DRP_LOCATION_PATHS, &type, paths.data(), &size,
                                          0) != CR_SUCCESS ||
        type != REG_MULTI_SZ || paths[0] == '\0')
        return std::nullopt;
    paths.back() = '\0';
    return std::string(paths.data());
}

class LocationPositions : public PortPositionSource {
public:
    std::optional<std::string> PositionOf(const std::string& port) const override {
        const std::string wanted = ComName(port);
        HDEVINFO devices =
            SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
        if (devices == INVALID_HANDLE_VALUE)
            return std::nullopt;
        std::optional<std::string> position;
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        for (DWORD i = 0; !position && SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
            if (Upper(PortNameOf(devices, device)) != wanted)
                continue;
            DEVINST node = device.DevInst;
            for (int level = 0; level <= kParentLevels && !position; ++level) {
                position = LocationPathOf(node);
                DEVINST parent = 0;
                if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS)
                    break;
                node = parent;
            }
            break;
        }
        SetupDiDestroyDeviceInfoList(devices);
        return position;
    }
};

} // namespace

std::unique_ptr<PortPositionSource> SystemPortPositions() {
    return std::make_unique<LocationPositions>();
}

} // namespace klx
