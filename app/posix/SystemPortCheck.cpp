// What a POSIX system tells the port check: the device node and what else the name may lead to,
// the USB adapter behind it in sysfs, its owner and mode, the processes that have it open (/proc),
// the adapter's latency timer. Where Linux's sysfs or /proc are missing the facts are simply
// fewer.

#include "app/PortCheck.h"
#include "app/PortList.h"
#include "app/PortPermission.h"
#include "app/ReasonPortOpener.h"
#include "link/posix/OwnTerminal.h"
#include "link/posix/PosixSerialPort.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

namespace klx {

namespace fs = std::filesystem;

namespace {

// sysfs and /proc files are short; a longer one is no attribute of ours.
constexpr std::streamsize kAttributeBytes = 256;
// The processes looked through for holders of a port, and the descriptors of each, at most.
constexpr int kMaxProcesses = 65536;
constexpr int kMaxDescriptors = 65536;

// Reads at most kAttributeBytes of a file and drops trailing newlines and spaces; a file that
// cannot be opened gives an empty text, which every caller takes as the fact being absent.
std::string ReadAttribute(const fs::path& path) {
    std::ifstream in(path);
    if (!in)
        return {};
    // The buffer is sized to the limit and then cut to what the read returned (gcount), so a short
    // file yields just its bytes and a longer one its first 256.
    std::string text(static_cast<size_t>(kAttributeBytes), '\0');
    in.read(text.data(), kAttributeBytes);
    text.resize(static_cast<size_t>(in.gcount()));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The path with every link followed, or the path as given when that fails (a missing node), so
// later comparisons and file names still have something to work on.
std::string Resolved(const std::string& path) {
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    return ec ? path : real.string();
}

// The nine permission bits in the order ls prints them; mode 0660 gives "rw-rw----".
std::string ModeText(mode_t mode) {
    std::string text;
    for (const auto& [bit, c] : {std::pair{S_IRUSR, 'r'},
                                 {S_IWUSR, 'w'},
                                 {S_IXUSR, 'x'},
                                 {S_IRGRP, 'r'},
                                 {S_IWGRP, 'w'},
                                 {S_IXGRP, 'x'},
                                 {S_IROTH, 'r'},
                                 {S_IWOTH, 'w'},
                                 {S_IXOTH, 'x'}})
        text += (mode & bit) ? c : '-';
    return text;
}

// A uid that has no password entry is shown by number, 1001 as "1001"; GroupName does the same for
// groups.
std::string UserName(uid_t uid) {
    if (const passwd* p = ::getpwuid(uid))
        return p->pw_name;
    return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    if (const group* g = ::getgrgid(gid))
        return g->gr_name;
    return std::to_string(gid);
}

// What a file that is no character device is, in words.
std::string FileKindText(mode_t mode) {
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISREG(mode))
        return "a regular file";
    if (S_ISFIFO(mode))
        return "a FIFO (a named pipe)";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISBLK(mode))
        return "a block device";
    return "neither a device nor a file";
}

// The kernel's class of a character device ("tty", "mem"); empty where sysfs does not say (a
// pseudo-terminal's slave has no entry).
std::string CharacterDeviceClass(dev_t device) {
    std::error_code ec;
    // sysfs lists each character device under its "major:minor" pair, major 4 and minor 1 giving
    // "4:1"; the name the subsystem link points to is the class.
    const fs::path link = fs::path("/sys/dev/char") /
                          (std::to_string(major(device)) + ":" + std::to_string(minor(device))) /
                          "subsystem";
    const fs::path target = fs::read_symlink(link, ec);
    return ec ? std::string() : target.filename().string();
}

// The number of a pseudo-terminal's slave from its path ("/dev/pts/3": 3).
std::optional<long> PseudoTerminalIndex(const std::string& real) {
    constexpr std::string_view kPts = "/dev/pts/";
    // rfind from position 0 tests for a prefix only.
    if (real.rfind(kPts, 0) != 0)
        return std::nullopt;
    const std::string digits = real.substr(kPts.size());
    // At most nine digits keep stol within the range of long; anything else after the prefix is
    // not a slave's number.
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stol(digits);
}

// Whether the descriptor fd of a process is the master of pseudo-terminal index: its fdinfo
// names the slave it serves.
bool IsMasterOf(const fs::path& process, const std::string& fd, long index) {
    const std::string info = ReadAttribute(process / "fdinfo" / fd);
    // A pseudo-terminal master's fdinfo carries "tty-index:" followed by the number of its slave;
    // those digits are compared with index.
    const size_t at = info.find("tty-index:");
    if (at == std::string::npos)
        return false;
    const size_t digits = info.find_first_of("0123456789", at);
    const size_t end = info.find_first_not_of("0123456789", digits);
    // Without a digit after the label, digits is npos and the test fails; more than nine digits
    // are refused, as for the path.
    if (digits == std::string::npos || (end == std::string::npos ? info.size() : end) - digits > 9)
        return false;
    return std::stol(info.substr(digits, end - digits)) == index;
}

class PosixPortCheck : public PortCheckSystem {
public:
    // The checks go from broadest to narrowest, each returning early: no node, not a character
    // device, the program's own terminal, a character device of another class. Only a node of
    // class tty, or one sysfs does not classify, has its device described and its access tested.
    PortFacts Facts(const std::string& port) const override {
        PortFacts facts;
        const std::string path = PortDevicePath(port);
        struct stat st {};
        // stat follows links, so a name leading to a missing node counts as not existing.
        if (::stat(path.c_str(), &st) != 0) {
            facts.exists = false;
            return facts;
        }
        if (!S_ISCHR(st.st_mode)) {
            facts.notSerial = FileKindText(st.st_mode);
            return facts;
        }
        // The own terminal is recognised by device number, so any name leading to it is caught.
        if (IsOwnTerminalDevice(st.st_rdev)) {
            facts.ownTerminal = true;
            return facts;
        }
        // An empty class (no sysfs entry, as for a pseudo-terminal's slave) is let through as
        // possibly serial.
        if (const std::string kind = CharacterDeviceClass(st.st_rdev);
            !kind.empty() && kind != "tty") {
            facts.notSerial =
                "a character device that is not a terminal (of the kernel's class \"" + kind +
                "\")";
            return facts;
        }
        const std::string real = Resolved(path);
        // The tty name comes from the resolved path, so a link to the node still finds its sysfs
        // entry.
        const std::string tty = fs::path(real).filename().string();
        DescribeDevice(tty, real, facts);
        // Only a refusal for permission (EACCES or EPERM) marks the port denied; any other failure
        // of access leaves accessDenied unset.
        if (::access(path.c_str(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM)) {
            facts.accessDenied = true;
            facts.why = real + " belongs to user " + UserName(st.st_uid) + " and group " +
                        GroupName(st.st_gid) + " (" + ModeText(st.st_mode) + "), and this user (" +
                        UserName(::geteuid()) + ") is neither its owner nor in its group";
        }
        return facts;
    }

    bool MeansHeld(const std::error_code& why) const override { return MeansPortHeld(why); }

    // An open refused with EACCES or EPERM counts as denied; whether a failure means the port is
    // held is left to MeansPortHeld.
    bool MeansDenied(const std::error_code& why) const override {
        return why == std::errc::permission_denied || why == std::errc::operation_not_permitted;
    }

    // Walks the numeric entries of /proc, each a process, skipping this one, and lists each
    // process with a descriptor whose link target equals the port's resolved path, as "process
    // <pid> (<comm>)".
    std::vector<std::string> Holders(const std::string& port) const override {
        std::vector<std::string> holders;
        const std::string real = Resolved(PortDevicePath(port));
        const std::optional<long> ptyIndex = PseudoTerminalIndex(real);
        const std::string self = std::to_string(::getpid());
        std::error_code ec;
        int seen = 0;
        // seen counts every entry, numeric or not, so the cap bounds the whole walk; an error ends
        // it with what was found so far.
        for (fs::directory_iterator it("/proc", ec), end; !ec && it != end && seen < kMaxProcesses;
             it.increment(ec), ++seen) {
            const std::string pid = it->path().filename().string();
            if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos ||
                pid == self)
                continue;
            // Every descriptor counts, locked or not: a program that only reads the port takes
            // the logger's replies as surely as one that locks it.
            bool holds = false;
            // A process that also has the master of the same pseudo-terminal open serves that
            // terminal, so it is not listed as a holder.
            bool farEnd = false;
            std::error_code fdEc;
            int descriptors = 0;
            for (fs::directory_iterator fd(it->path() / "fd", fdEc), fdEnd;
                 !fdEc && fd != fdEnd && descriptors < kMaxDescriptors;
                 fd.increment(fdEc), ++descriptors) {
                std::error_code linkEc;
                const std::string target = fs::read_symlink(fd->path(), linkEc).string();
                // A descriptor closed during the walk is skipped; a process whose fd folder cannot
                // be read ends its inner loop with nothing found.
                if (linkEc)
                    continue;
                if (target == real)
                    holds = true;
                else if (ptyIndex && (target == "/dev/ptmx" || target == "/dev/pts/ptmx") &&
                         IsMasterOf(it->path(), fd->path().filename().string(), *ptyIndex))
                    farEnd = true;
            }
            if (holds && !farEnd)
                holders.push_back("process " + pid + " (" + ReadAttribute(it->path() / "comm") +
                                  ")");
        }
        return holders;
    }

    std::optional<LatencyFacts> Latency(const std::string& port) const override {
        // The latency timer sits with the usb-serial port, named like the tty; ttyUSB0 reads
        // /sys/bus/usb-serial/devices/ttyUSB0/latency_timer.
        const std::string tty = fs::path(Resolved(PortDevicePath(port))).filename().string();
        const fs::path file = fs::path("/sys/bus/usb-serial/devices") / tty / "latency_timer";
        const std::string text = ReadAttribute(file);
        // Only one to four digits are taken, so stoi gets a small plain number; any other text, or
        // no file, reports nothing.
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
            text.size() > 4)
            return std::nullopt;
        return LatencyFacts{std::stoi(text), file.string()};
    }

    std::vector<std::string> AdapterPorts() const override { return ListVcpPorts(); }

    std::string PermissionHint() const override { return PortPermissionHint(); }

private:
    // Builds facts.device from sysfs: the USB adapter's vendor:product, names and serial number
    // when an ancestor has them, else "a serial port", then the tty's driver.
    static void DescribeDevice(const std::string& tty, const std::string& real, PortFacts& facts) {
        std::error_code ec;
        const fs::path device = fs::canonical(fs::path("/sys/class/tty") / tty / "device", ec);
        if (ec) {
            // Without a sysfs device a path under /dev/pts is named a pseudo-terminal; any other
            // leaves facts.device empty.
            if (real.rfind("/dev/pts/", 0) == 0)
                facts.device = "a pseudo-terminal, no adapter behind it";
            return;
        }
        // A missing driver link leaves the name empty, and the driver is then left out of the
        // text.
        const std::string driver = fs::read_symlink(device / "driver", ec).filename().string();
        // The USB device is a few levels above the tty's interface.
        fs::path usb = device;
        // At most six levels up, stopping at the root; the first ancestor with an idVendor file is
        // taken as the USB device.
        for (int up = 0; up < 6 && !usb.empty() && usb != usb.root_path();
             ++up, usb = usb.parent_path()) {
            const std::string vendor = ReadAttribute(usb / "idVendor");
            if (vendor.empty())
                continue;
            facts.usb = true;
            facts.device = "USB adapter " + vendor + ":" + ReadAttribute(usb / "idProduct");
            for (const char* name : {"manufacturer", "product"})
                if (const std::string text = ReadAttribute(usb / name); !text.empty())
                    facts.device += " " + text;
            if (const std::string serial = ReadAttribute(usb / "serial"); !serial.empty())
                facts.device += ", serial number " + serial;
            break;
        }
        if (facts.device.empty())
            facts.device = "a serial port";
        if (!driver.empty())
            facts.device += ", driver " + driver;
    }
};

} // namespace

// Each call gives a new checker; it holds no state between calls.
std::unique_ptr<PortCheckSystem> SystemPortCheck() {
    return std::make_unique<PosixPortCheck>();
}

} // namespace klx
