#pragma once
// What serves one simulated logger to the updater: a pseudo-terminal or a network listener.

#include "sim/SimConfig.h"
#include "sim/SimLogger.h"
#include "sim/SimTranscript.h"

#include <string>

namespace klx::sim {

class SimServer {
public:
    virtual ~SimServer() = default;

    // Makes the port the updater opens; false with a reason.
    virtual bool Open(std::string& error) = 0;
    // What the updater is given as its port: the pseudo-terminal's path, or the listener's
    // address as a port name (socket://127.0.0.1:PORT, rfc2217://[::1]:PORT).
    virtual std::string PortName() const = 0;
    // Serves until stopFd becomes readable, the logger hangs up, or (with --exit-after-update)
    // an update has completed and the line has been idle. Then writes the output files.
    // Returns the process exit code.
    virtual int Run(int stopFd) = 0;
};

// Writes --records-out and --transcript-out; false when one of them could not be written.
bool WriteSimFiles(const SimConfig& config, const SimLogger* logger,
                   const SimTranscript& transcript);

} // namespace klx::sim
