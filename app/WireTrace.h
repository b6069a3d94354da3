#pragma once
// A timestamped transcript of every frame and record line on the wire, both directions: frames
// in hex, record lines as text, one per line, for a technician to read what the logger said.
//   12:04:31.207 > frame 81 00 00 00 00 00 00 AA
//   12:04:31.219 < frame 81 00 66 06 01 08 00 5C
//   12:04:31.530 > line  :0100000520DA
//   12:04:31.739 < line  (nothing)          a reply that did not come (another try follows)
// Between them, the control events of the port, each on a line of its own that starts with the
// seconds since the run began and "!", then the event's name and its fields as key=value (texts
// from outside in quotes); docs/trace.md has every kind:
//      0.012 ! open name="/dev/ttyUSB0" ms=3 result=ok
//      1.730 ! purge dropped=3
// Every run appends to the file behind a heading line of its own, so that a script that traces
// each run to the same path keeps the earlier transcripts:
//   ==== 2026-12-17 12:04:31 klx56-cli 2.1.0, port /dev/ttyUSB0 ====
// The file is opened and written as the run log is (RunLogFile): a regular file only, lines whole
// or not at all. What a device server may send unasked (Telnet negotiation, COM-PORT answers) is
// traced up to kTracedNegotiationLimit events per run; the rest is counted in one line:
//      5.120 ! untraced count=48213

#include "app/RunLog.h"
#include "link/PortEvents.h"
#include "link/WireTap.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

namespace klx {

// The negotiation events (telnet, comport) traced from one open of the port to its close.
inline constexpr int64_t kTracedNegotiationLimit = 1000;

class WireTrace : public WireTap, public ControlTap {
public:
    // Opens the file for appending and writes the heading line of this run (heading: what names
    // the run besides its date and time); Ok() tells whether that worked, OpenFailure() why not.
    WireTrace(const std::string& path, const std::string& heading);
    ~WireTrace() override;
    WireTrace(const WireTrace&) = delete;
    WireTrace& operator=(const WireTrace&) = delete;

    bool Ok() const { return file_ != nullptr; }
    // Why the file could not be opened: the system's reason, or that it is no regular file.
    std::string OpenFailure() const;
    const std::error_code& OpenError() const { return openError_; }
    // Closes the file; the system's reason when a line could not be written (a full disk), so
    // that an incomplete transcript is never taken for a whole one.
    std::optional<std::string> Finish();

    void OnWire(WireDirection direction, WireKind kind, const uint8_t* data,
                uint32_t count) noexcept override;

    void OnControl(int64_t ms, const ControlEvent& event) noexcept override;

    // The transcript line for one frame or record (without the time stamp); exposed for tests.
    static std::string Describe(WireDirection dir, WireKind kind, const uint8_t* data,
                                uint32_t count);
    // The whole transcript line of a control event, without its line end.
    static std::string DescribeControl(int64_t ms, const ControlEvent& event);
    // The line that counts the negotiation events past the limit, without its line end.
    static std::string DescribeUntraced(int64_t ms, int64_t count);

private:
    void NoteWriteError(const std::error_code& error);
    // Under the lock.
    void WriteLine(const std::string& line);
    void WriteUntraced();

    std::mutex mutex_;
    std::error_code openError_;
    std::unique_ptr<RunLogFile> file_;
    std::error_code writeError_;
    // The negotiation events of the present run: traced, and counted past the limit.
    int64_t negotiation_ = 0;
    int64_t untraced_ = 0;
    int64_t lastUntracedMs_ = 0;
};

// Hands the wire and the control events on to the trace set at the moment, or drops them: the
// window's lane keeps one environment for all its runs, while each update gets a trace of its
// own. Set only while no run goes.
class TraceRelay : public WireTap, public ControlTap {
public:
    void Set(WireTrace* trace) {
        std::lock_guard lock(mutex_);
        trace_ = trace;
    }

    void OnWire(WireDirection direction, WireKind kind, const uint8_t* data,
                uint32_t count) noexcept override {
        std::lock_guard lock(mutex_);
        if (trace_)
            trace_->OnWire(direction, kind, data, count);
    }
    void OnControl(int64_t ms, const ControlEvent& event) noexcept override {
        std::lock_guard lock(mutex_);
        if (trace_)
            trace_->OnControl(ms, event);
    }

private:
    std::mutex mutex_;
    WireTrace* trace_ = nullptr;
};

} // namespace klx
