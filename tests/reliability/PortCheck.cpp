/*
 * Finds out what this process still holds on a port by reading /proc: the targets of its
 * descriptor links for a terminal path, and the kernel's TCP tables for a network port. Socket
 * inodes collected from the descriptors narrow those tables down to this process's own
 * connections. CheckPortFree picks the check by the port name and, for a terminal the simulator
 * still serves, also tries an open again.
 */
#include "PortCheck.h"

#include "link/PortFactory.h"
#include "link/net/NetAddress.h"

#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace klx::soak {

namespace {

// The socket inodes this process holds ("socket:[12345]").
std::set<std::string> OwnSocketInodes() {
    std::set<std::string> inodes;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return inodes;
    while (dirent* e = readdir(dir)) {
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        char target[256];
        // readlink adds no terminator, hence the room left for one and the length taken from n; a
        // failure gives empty text.
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        const std::string text(target, n > 0 ? static_cast<size_t>(n) : 0);
        // An empty text fails the prefix test, so back() is never reached on it.
        if (text.rfind("socket:[", 0) == 0 && text.back() == ']')
            inodes.insert(text.substr(8, text.size() - 9));
    }
    closedir(dir);
    return inodes;
}

} // namespace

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

int OpenConnectionsTo(uint16_t port) {
    const std::set<std::string> own = OwnSocketInodes();
    int count = 0;
    // Both the IPv4 and the IPv6 tables are read, as a connection may sit in either one.
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // the heading
        while (std::getline(in, line)) {
            // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >>
                  uid >> timeout >> inode))
                continue;
            const size_t colon = remote.rfind(':');
            if (colon == std::string::npos)
                continue;
            // The far end is written as hex address:port, e.g. "0100007F:1F90" gives port 0x1F90 =
            // 8080.
            const unsigned long remotePort = std::stoul(remote.substr(colon + 1), nullptr, 16);
            // The tables list every socket of the network namespace; matching the inode restricts
            // the count to this process's sockets.
            if (remotePort == port && own.count(inode) > 0)
                ++count;
        }
    }
    return count;
}

std::string CheckPortFree(const std::string& path, bool simServing) {
    if (IsNetworkPortName(path)) {
        std::error_code why;
        const NetAddress address = ParseNetAddress(path, why);
        if (why)
            return "not a network port name: " + why.message();
        if (OpenConnectionsTo(address.port) > 0)
            return "a connection to the device server is still open";
        return {};
    }
    if (OpenDescriptorsOn(path) > 0)
        return "a descriptor on the port is still open";
    // When the simulator no longer serves the terminal, it cannot be opened at all, so the
    // descriptor check is all that's left to do.
    if (!simServing)
        return {};
    std::error_code why;
    if (!OpenSystemSerialPort(path, 9600, why))
        return "the port cannot be opened again";
    return {};
}

} // namespace klx::soak
