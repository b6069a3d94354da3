#pragma once
// What serves one simulated logger to the updater: a pseudo-terminal or a network listener.
// A server does not wait by itself: a `ServeLoop` waits for all servers of the process at once
// and steps each one when its descriptor is ready or its next byte is due.

#include "sim/SimConfig.h"
#include "sim/SimLogger.h"
#include "sim/SimTranscript.h"

#include <poll.h>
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

    // Begins serving: the logger's clock starts at `now`.
    virtual void Start(SimMicros now) = 0;
    // The descriptor to wait on and for what; fd -1 when there is none just now.
    virtual pollfd WaitFor(SimMicros now) const = 0;
    // Does what is due at `now`, `revents` being what the wait saw on the descriptor of
    // `WaitFor`. Returns when the server next has something to do without its descriptor.
    virtual SimMicros Step(SimMicros now, short revents) = 0;
    // The logger hung up, or (with --exit-after-update) an update has completed and the line
    // has been idle: the server wants no more steps.
    virtual bool Done() const = 0;
    // Ends serving (`stopped`: by a stop signal, not by itself) and writes the output files.
    // Returns the process exit code of this logger.
    virtual int Finish(SimMicros now, bool stopped) = 0;
};

// Writes --records-out and --transcript-out; false when one of them could not be written.
bool WriteSimFiles(const SimConfig& config, const SimLogger* logger,
                   const SimTranscript& transcript);

} // namespace klx::sim
