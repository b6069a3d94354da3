#include "cli/RunOutput.h"

#include <cerrno>

namespace klx::cli {

void RunOutput::Write(const std::string& text) {
    // After a loss a later write could succeed (a transient error) and leave a torn stream;
    // nothing more is better.
    if (lost_ || stream_ == nullptr)
        return;
    errno = 0;
    if (std::fputs(text.c_str(), stream_) == EOF || std::fflush(stream_) != 0)
        Remember(errno);
}

void RunOutput::Close() {
    if (stream_ == nullptr)
        return;
    errno = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_))
        Remember(errno);
    errno = 0;
    if (std::fclose(stream_) != 0)
        Remember(errno);
    stream_ = nullptr;
}

void RunOutput::Remember(int error) {
    if (lost_)
        return;
    lost_ = true;
    reason_ = std::error_code(error, std::generic_category());
}

std::string RunOutput::LostRemark() const {
    const std::string why = reason_ ? reason_.message() : std::string("the system gave no reason");
    return "output lost: standard output could not be written (" + why +
           "); the run went on to its end";
}

} // namespace klx::cli
