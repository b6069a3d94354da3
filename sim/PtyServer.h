#pragma once
// Serves the simulated logger on a pseudo-terminal: paces both directions at the line's speed
// when asked, and writes the programmed records and the transcript at the end.

#include "sim/SimConfig.h"
#include "sim/SimLogger.h"
#include "sim/SimTranscript.h"

#include <memory>
#include <string>

namespace klx::sim {

class TPtyServer {
public:
    explicit TPtyServer(const TSimConfig& cfg);
    ~TPtyServer();
    TPtyServer(const TPtyServer&) = delete;
    TPtyServer& operator=(const TPtyServer&) = delete;

    // Creates the pseudo-terminal in raw mode (and the link, if asked); false with a reason.
    bool Open(std::string& error);
    const std::string& SlavePath() const { return FSlavePath; }

    // Serves until stopFd becomes readable, the logger hangs up, or (with --exit-after-update)
    // an update has completed and the line has been idle. Then writes the output files.
    // Returns the process exit code.
    int Run(int stopFd);

    const TSimLogger* Logger() const { return FLogger.get(); }

private:
    void Close();
    bool WriteFiles();

    TSimConfig FCfg;
    int FMaster = -1;
    int FSlave = -1;
    std::string FSlavePath;
    bool FLinked = false;
    TSimTranscript FTranscript;
    std::unique_ptr<TSimLogger> FLogger;
};

// Monotonic microseconds.
SimMicros NowMicros();

} // namespace klx::sim
