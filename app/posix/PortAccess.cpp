// Whether this user may open a port, asked of a POSIX system.

#include "app/PortPermission.h"
#include "link/posix/PosixSerialPort.h"

#include <unistd.h>

#include <cerrno>

namespace klx {

bool PortAccessDenied(const std::string& portName) {
    if (portName.empty())
        return false;
    return ::access(PortDevicePath(portName).c_str(), R_OK | W_OK) != 0 &&
           (errno == EACCES || errno == EPERM);
}

} // namespace klx
