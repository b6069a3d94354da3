#pragma once
// Serves the simulated logger on a pseudo-terminal: paces both directions at the line's speed
// when asked, and writes the programmed records and the transcript at the end.

#include "sim/ServeLoop.h"
#include "sim/SimConfig.h"
#include "sim/SimLogger.h"
#include "sim/SimServer.h"
#include "sim/SimTranscript.h"
#include "sim/UsbAdapter.h"

#include <deque>
#include <memory>
#include <string>

namespace klx::sim {

class PtyServer : public SimServer {
public:
    explicit PtyServer(const SimConfig& cfg);
    ~PtyServer() override;
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Creates the pseudo-terminal in raw mode (and the link, if asked); false with a reason.
    bool Open(std::string& error) override;
    const std::string& SlavePath() const { return slavePath_; }
    std::string PortName() const override { return slavePath_; }

    void Start(SimMicros now) override;
    pollfd WaitFor(SimMicros now) const override;
    SimMicros Step(SimMicros now, short revents) override;
    bool Done() const override { return done_; }
    int Finish(SimMicros now, bool stopped) override;

    const SimLogger* Logger() const { return logger_.get(); }

private:
    struct Arrival {
        uint8_t byte;
        SimMicros at;
    };

    void Close();
    void ReadTerminal(SimMicros now);
    void WriteDue(SimMicros now);
    SimMicros NextDue(SimMicros now) const;

    SimConfig config_;
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    bool linked_ = false;
    SimTranscript transcript_;
    std::unique_ptr<SimLogger> logger_;
    UsbAdapter adapter_;
    SimMicros charTime_;

    std::deque<Arrival> rx_;   // bytes read, each due when line speed would have delivered it
    SimMicros rxLineFree_ = 0; // when the last byte read has fully arrived
    std::deque<SimOutput> tx_;
    bool txBegun_ = false;     // tx_.front() has begun to go out
    size_t txPos_ = 0;         // bytes of tx_.front() written
    SimMicros txStart_ = 0;    // when tx_.front() began to go out
    SimMicros txLineFree_ = 0; // when the line is free for the next reply
    SimMicros lastInput_ = 0;
    bool writeBlocked_ = false;
    SimMicros hangupUntil_ = -1; // the terminal reported a hang-up: not waited on until then
    bool done_ = false;
};

} // namespace klx::sim
