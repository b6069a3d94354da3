#pragma once
// Where an update run of the command-line tool shows itself: the report lines, the progress,
// the final text, the beep, and remarks of the tool's own.

#include <cstdint>
#include <string>

namespace klx::cli {

class Console {
public:
    virtual ~Console() = default;
    // A report line without its time stamp.
    virtual void Report(const std::string& text) = 0;
    virtual void Progress(int32_t percent) = 0;
    // The report line of a progress notification; a console may leave some of them out.
    virtual void ProgressReport([[maybe_unused]] int32_t percent, const std::string& text) {
        Report(text);
    }
    // The text the desktop window would show in its message box.
    virtual void Final(const std::string& text) = 0;
    virtual void Beep() = 0;
    // A remark of the command-line tool itself (standard error).
    virtual void Note(const std::string& text) = 0;
};

} // namespace klx::cli
