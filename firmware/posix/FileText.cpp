#include "firmware/FileText.h"

#include "firmware/FirmwareFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klx {
namespace {

// The reason alone: every caller names the file in its own words around it.
[[noreturn]] void Raise(const std::string&, const std::string& reason) {
    throw FileReadError(reason);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::string ReadFileText(const std::string& fileName) {
    // O_NONBLOCK so that a FIFO given by mistake cannot block the open; the type test below
    // refuses it anyway.
    FileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0)
        Raise(fileName, std::strerror(errno));
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0)
        Raise(fileName, std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        Raise(fileName, "it is a directory");
    if (!S_ISREG(info.st_mode))
        Raise(fileName, "it is not a regular file");
    if (static_cast<unsigned long long>(info.st_size) > kMaxFirmwareFileSize)
        Raise(fileName, "the file is too large for a firmware file");

    std::string text;
    text.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            Raise(fileName, std::strerror(errno));
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
        // A file that grows while it is read must not get past the limit either.
        if (text.size() > kMaxFirmwareFileSize)
            Raise(fileName, "the file is too large for a firmware file");
    }
    return text;
}

} // namespace klx
