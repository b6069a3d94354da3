#include "PortCheck.h"

#include "link/PortFactory.h"

#include <dirent.h>
#include <unistd.h>

namespace klx::soak {

int OpenDescriptorsOn(const std::string& path) {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return 0;
    while (dirent* e = readdir(dir)) {
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        char target[256];
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == path)
            ++count;
    }
    closedir(dir);
    return count;
}

std::string CheckPortFree(const std::string& path, bool simServing) {
    if (OpenDescriptorsOn(path) > 0)
        return "a descriptor on the port is still open";
    if (!simServing)
        return {};
    std::error_code why;
    if (!OpenSystemSerialPort(path, 9600, why))
        return "the port cannot be opened again";
    return {};
}

} // namespace klx::soak
