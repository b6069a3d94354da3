#pragma once
// A timestamped transcript of every frame and record line on the wire, both directions: frames
// in hex, record lines as text, one per line, for a technician to read what the logger said.
//   12:04:31.207 > frame 81 00 00 00 00 00 00 AA
//   12:04:31.219 < frame 81 00 66 06 01 08 00 5C
//   12:04:31.530 > line  :0100000520DA
//   12:04:31.739 < line  (nothing)          a reply that did not come (another try follows)

#include "link/CommThread.h"

#include <cstdio>
#include <mutex>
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

    void OnWire(WireDirection dir, WireKind kind, const uint8_t* data,
                uint32_t count) noexcept override;

    // The transcript line for one frame or record (without the time stamp); exposed for tests.
    static std::string Describe(WireDirection dir, WireKind kind, const uint8_t* data,
                                uint32_t count);

private:
    std::mutex mutex_;
    std::FILE* file_;
};

} // namespace klx::cli
