#pragma once
// The link to one logger: its port and the two exchanges the logger speaks, command frames and
// record lines, each with its tries. Replies come back by value.
//
// A link belongs to one run and is used from that run's thread only; links of different runs
// share nothing and may work at once.

#include "link/Clock.h"
#include "link/Port.h"
#include "link/WireTap.h"
#include "protocol/CommandFrame.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace klx {

// The logger's line speed.
inline constexpr int32_t kBaudRate = 9600;
// Tries of one exchange and the pause between two of them.
inline constexpr int kExchangeTries = 5;
inline constexpr int32_t kRetryPauseMs = 100;

class Link {
public:
    // ports and clock must outlive the link; tap may be null. stop is the run's Cancel, which
    // also ends an open that has not completed. events receives the control events of the link
    // and of the ports it opens.
    Link(PortOpener& ports, Clock& clock, WireTap* tap, std::stop_token stop,
         PortEvents events = {});
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // False when the port cannot be opened and configured; why receives the system's reason
    // (PortError::Cancelled when Cancel ended the open).
    bool Open(const std::string& port, std::error_code* why = nullptr);
    void Close() noexcept;
    bool IsOpen() const { return port_ != nullptr; }

    // One command frame and its reply, up to five tries. Raises RunFailure 20 (Cancel seen
    // before a try), 30 (no valid reply) or 11 (a port call failed).
    Frame Command(uint8_t command, uint8_t p1 = 0, uint8_t p2 = 0, uint8_t p3 = 0, uint8_t p4 = 0,
                  uint8_t p5 = 0, uint8_t p6 = 0);
    // The same for a frame that gets no reply (kWakeCommand: the wake frame); only a write that
    // did not go out whole is tried again.
    void Send(uint8_t command, uint8_t p1 = 0, uint8_t p2 = 0, uint8_t p3 = 0, uint8_t p4 = 0,
              uint8_t p5 = 0, uint8_t p6 = 0);

    // One record line, up to five tries. replyCount is the data count of the awaited reply (0:
    // none awaited, the reply is then empty). Without a valid reply: RunFailure 30 when strict,
    // else nothing. Raises 20 and 11 as Command does.
    std::optional<std::string> ExchangeLine(const std::string& line, uint8_t replyCount,
                                            bool strict);

    // Single tries without Cancel check or pause (the exchanges above are made of these).
    std::optional<Frame> TryFrame(const Frame& frame, bool expectReply);
    std::optional<std::string> TryLine(const std::string& line, uint8_t replyCount);

    // Whether a command frame came back as it was sent (or the wake frame came back) in place of
    // a reply: the line echoes, as a loopback plug or a device server without a logger does. An
    // echo is never taken for a reply.
    bool HeardEcho() const { return heardEcho_; }

    // A pause of the protocol; Cancel cuts it short.
    void Pause(int32_t ms);
    bool StopRequested() const { return stop_.stop_requested(); }

private:
    // Up to five tries of attempt, Cancel checked before each, the retry pause between them.
    template <class Attempt> auto WithTries(Attempt&& attempt) -> decltype(attempt());
    void PrepareTry();
    void Show(WireDirection direction, WireKind kind, const uint8_t* data, uint32_t count) const;
    // Raises failure 11 naming call when error is set.
    void Check(std::error_code error, const char* call) const;
    void NoteShort(DeadlineCall call, uint32_t asked, uint32_t done) const;

    PortOpener& ports_;
    Clock& clock_;
    WireTap* tap_;
    std::stop_token stop_;
    PortEvents events_;
    std::unique_ptr<Port> port_;
    bool sentWake_ = false;
    bool heardEcho_ = false;
};

} // namespace klx
