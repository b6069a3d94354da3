#include "app/RunLog.h"

#include <cerrno>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klx {

namespace {

std::error_code LastError() {
    return {errno, std::system_category()};
}

// Nothing but a regular file is a log.
std::error_code KindOf(const struct stat& info) {
    if (S_ISREG(info.st_mode))
        return {};
    if (S_ISDIR(info.st_mode))
        return FileKindError::Directory;
    if (S_ISFIFO(info.st_mode))
        return FileKindError::Fifo;
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return FileKindError::Device;
    if (S_ISSOCK(info.st_mode))
        return FileKindError::Socket;
    return FileKindError::NotRegular;
}

// Opens path without blocking on a FIFO or a device (O_NONBLOCK, O_NOCTTY) and keeps the
// descriptor only when it is a regular file; the descriptor, or -1 and error.
int OpenRegular(const std::string& path, int flags, std::error_code& error) {
    int fd;
    do
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = LastError();
        return -1;
    }
    struct stat info {};
    error = ::fstat(fd, &info) != 0 ? LastError() : KindOf(info);
    if (error) {
        ::close(fd);
        return -1;
    }
    // Reads and writes of a regular file never wait; the flag is cleared all the same, so that
    // a short write is never an EAGAIN.
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

} // namespace

std::error_code CheckRegularOrMissing(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        // Nothing there yet (a dangling link too): the open creates it, or names its reason.
        return errno == ENOENT ? std::error_code() : LastError();
    return KindOf(info);
}

RunLogFile::RunLogFile(std::string path, Follow follow) : path_(std::move(path)), follow_(follow) {}

RunLogFile::~RunLogFile() {
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
}

std::error_code RunLogFile::Open() {
    if (handle_ >= 0)
        return {};
    return OpenPath();
}

std::error_code RunLogFile::OpenPath() {
    // Looked at before the open, so that a FIFO or a device is refused without being opened.
    if (const std::error_code error = CheckRegularOrMissing(path_))
        return error;
    std::error_code error;
    const int fd = OpenRegular(path_, O_WRONLY | O_APPEND | O_CREAT, error);
    if (fd < 0)
        return error;
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
    handle_ = fd;
    // A line torn in the file held before does not concern the one now open.
    torn_ = false;
    return {};
}

std::error_code RunLogFile::FollowPath() {
    struct stat there {};
    struct stat held {};
    RunLogReopen why = RunLogReopen::Gone;
    if (::stat(path_.c_str(), &there) != 0) {
        // Anything but "nothing there" (a folder on the way that may not be entered any more)
        // tells nothing about the file: the lines go on into the one held.
        if (errno != ENOENT)
            return {};
    } else {
        if (::fstat(static_cast<int>(handle_), &held) != 0 ||
            (there.st_dev == held.st_dev && there.st_ino == held.st_ino))
            return {};
        why = RunLogReopen::Replaced;
    }
    if (const std::error_code error = OpenPath())
        return error;
    notice_ = RunLogReopenText(path_, why);
    return {};
}

namespace {

// Why a write stopped short without saying so: the file-size limit when the file has reached it,
// else a full disk (the two ways a regular file takes fewer bytes than it was given).
std::error_code ShortWriteReason(off_t end) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(end) >= limit.rlim_cur)
        return {EFBIG, std::system_category()};
    return {ENOSPC, std::system_category()};
}

} // namespace

std::error_code RunLogFile::Append(const std::string& text) {
    if (handle_ >= 0 && follow_ == Follow::Path) {
        if (const std::error_code error = FollowPath())
            return error;
    }
    if (const std::error_code error = Open())
        return error;
    const int fd = static_cast<int>(handle_);
    // One write with O_APPEND: the line lands whole at the end, whoever else appends. A write
    // cut short is not continued, as the rest could land after another writer's line.
    const std::string line = (torn_ ? "\n" : "") + text + "\n";
    ssize_t written;
    do
        written = ::write(fd, line.data(), line.size());
    while (written < 0 && errno == EINTR);
    if (written < 0)
        return LastError();
    if (static_cast<size_t>(written) == line.size()) {
        torn_ = false;
        return {};
    }
    // Cut short: the piece that went in ends where the write left the offset. It is cut off
    // again only while it is the end of the file; once another writer's line follows it, or the
    // file refuses to shrink (append-only), the next line starts on a line of its own instead.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat info {};
    const bool cutBack = end >= written && ::fstat(fd, &info) == 0 && info.st_size == end &&
                         ::ftruncate(fd, end - written) == 0;
    if (!cutBack)
        torn_ = true;
    return ShortWriteReason(end);
}

RunLogInput::RunLogInput(std::string path) : path_(std::move(path)) {}

RunLogInput::~RunLogInput() {
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
}

std::error_code RunLogInput::Open() {
    if (handle_ >= 0)
        return {};
    if (const std::error_code error = CheckRegularOrMissing(path_))
        return error;
    std::error_code error;
    const int fd = OpenRegular(path_, O_RDONLY, error);
    if (fd < 0)
        return error;
    handle_ = fd;
    return {};
}

std::error_code RunLogInput::Read(char* buffer, size_t size, size_t& got) {
    got = 0;
    if (const std::error_code error = Open())
        return error;
    ssize_t n;
    do
        n = ::read(static_cast<int>(handle_), buffer, size);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return LastError();
    got = static_cast<size_t>(n);
    return {};
}

std::string ComputerName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

} // namespace klx
