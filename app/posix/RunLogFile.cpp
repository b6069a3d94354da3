#include "app/RunLog.h"

#include <cerrno>
#include <fcntl.h>
#include <limits.h>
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

RunLogFile::RunLogFile(std::string path) : path_(std::move(path)) {}

RunLogFile::~RunLogFile() {
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
}

std::error_code RunLogFile::Open() {
    if (handle_ >= 0)
        return {};
    // Looked at before the open, so that a FIFO or a device is refused without being opened.
    if (const std::error_code error = CheckRegularOrMissing(path_))
        return error;
    std::error_code error;
    const int fd = OpenRegular(path_, O_WRONLY | O_APPEND | O_CREAT, error);
    if (fd < 0)
        return error;
    handle_ = fd;
    return {};
}

std::error_code RunLogFile::Append(const std::string& text) {
    if (const std::error_code error = Open())
        return error;
    // One write with O_APPEND: the line lands whole at the end, whoever else appends. A write
    // cut short is not continued, as the rest could land after another writer's line.
    const std::string line = text + "\n";
    ssize_t written;
    do
        written = ::write(static_cast<int>(handle_), line.data(), line.size());
    while (written < 0 && errno == EINTR);
    if (written < 0)
        return {errno, std::system_category()};
    if (static_cast<size_t>(written) != line.size())
        return std::make_error_code(std::errc::no_space_on_device);
    return {};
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
