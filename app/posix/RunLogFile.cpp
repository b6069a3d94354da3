#include "app/RunLog.h"

#include <cerrno>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

namespace klx {

RunLogFile::RunLogFile(std::string path) : path_(std::move(path)) {}

RunLogFile::~RunLogFile() {
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
}

std::error_code RunLogFile::Open() {
    if (handle_ >= 0)
        return {};
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return {errno, std::system_category()};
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

std::string ComputerName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

} // namespace klx
