#pragma once
// Standard output of the commands that run updates. A reader that goes away (a head, a closed
// tee, a log collector that crashed) or a full disk must never stop an update: a write that
// fails is remembered with the system's reason, nothing more is written, and the run goes on.
// The command says so once at the end.

#include <cstdio>
#include <string>
#include <system_error>

namespace klx::cli {

class RunOutput {
public:
    explicit RunOutput(std::FILE* stream) : stream_(stream) {}

    // Writes the text and flushes it, so that a reader sees every line when it happens.
    void Write(const std::string& text);
    // At the end of the command: flushes and closes the stream, which may still report the
    // loss of what was written last.
    void Close();

    bool Lost() const { return lost_; }
    // The system's reason of the first write that failed.
    std::error_code Reason() const { return reason_; }
    // The remark of the tool when output was lost.
    std::string LostRemark() const;

private:
    void Remember(int error);

    std::FILE* stream_;
    bool lost_ = false;
    std::error_code reason_;
};

} // namespace klx::cli
