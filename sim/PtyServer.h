#pragma once
// Serves the simulated logger on a pseudo-terminal: paces both directions at the line's speed
// when asked, and writes the programmed records and the transcript at the end.

#include "sim/SimConfig.h"
#include "sim/SimLogger.h"
#include "sim/SimServer.h"
#include "sim/SimTranscript.h"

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

    // Serves until stopFd becomes readable, the logger hangs up, or (with --exit-after-update)
    // an update has completed and the line has been idle. Then writes the output files.
    // Returns the process exit code.
    int Run(int stopFd) override;

    const SimLogger* Logger() const { return logger_.get(); }

private:
    void Close();

    SimConfig config_;
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    bool linked_ = false;
    SimTranscript transcript_;
    std::unique_ptr<SimLogger> logger_;
};

// Monotonic microseconds.
SimMicros NowMicros();

} // namespace klx::sim
