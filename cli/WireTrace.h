#pragma once
// A timestamped transcript of every frame and record line on the wire, both directions: frames
// in hex, record lines as text, one per line, for a technician to read what the logger said.
//   12:04:31.207 > frame 81 00 00 00 00 00 00 AA
//   12:04:31.219 < frame 81 00 66 06 01 08 00 5C
//   12:04:31.530 > line  :0100000520DA
//   12:04:31.739 < line  (nothing)          a reply that did not come (another try follows)

#include "link/WireTap.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

namespace klx::cli {

class WireTrace : public WireTap {
public:
    // Opens (truncates) the file; Ok() tells whether that worked.
    explicit WireTrace(const std::string& path);
    ~WireTrace() override;
    WireTrace(const WireTrace&) = delete;
    WireTrace& operator=(const WireTrace&) = delete;

    bool Ok() const { return file_ != nullptr; }
    // Closes the file; the system's reason when a line could not be written (a full disk), so
    // that an incomplete transcript is never taken for a whole one.
    std::optional<std::string> Finish();

    void OnWire(WireDirection direction, WireKind kind, const uint8_t* data,
                uint32_t count) noexcept override;

    // The transcript line for one frame or record (without the time stamp); exposed for tests.
    static std::string Describe(WireDirection dir, WireKind kind, const uint8_t* data,
                                uint32_t count);

private:
    void NoteWriteError(int error);

    std::mutex mutex_;
    std::FILE* file_;
    int writeError_ = 0;
};

} // namespace klx::cli
