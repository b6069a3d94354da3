#include "link/posix/OwnTerminal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>

namespace klx {

bool IsOwnTerminalDevice(dev_t device) {
    struct stat info {};
    // /dev/tty names whatever terminal the process has, so its own number is enough; stat needs
    // no terminal, which opening it would.
    if (::stat("/dev/tty", &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device)
        return true;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (::isatty(fd) && ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) &&
            info.st_rdev == device)
            return true;
    return false;
}

} // namespace klx
