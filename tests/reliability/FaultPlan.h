#pragma once
// What one soak run does to the updater: the kind of port it reaches the simulator by, the board
// the simulator plays, whether the memory is formatted, and one fault from the simulator's list
// at a random place (or none): a fault of the logger on every kind of port, a fault of the
// network besides on the network ports.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace klx::soak {

struct FaultPlan {
    std::string transport = "pty"; // "pty", "socket" or "rfc2217" (klx56-sim --listen)
    int32_t preset = 1;            // board of built-in image N, so slot N must be chosen
    bool format = false;           // the update formats the measurement memory
    std::string kind = "none";     // the fault's option name without "--", or "none"
    std::string label = "none";    // kind with its argument, for the run's line
    std::vector<std::string> simArgs;

    // For the time bound: tries the fault spoils at most, and waits it adds besides them.
    int32_t spoiledTries = 0;
    int32_t extraWaitMs = 0;
    // What the network adds: to the opening of the port, to every exchange (its round trip, a
    // reply in pieces) and to every try that waits its whole read deadline (the margin of the
    // round trip).
    int32_t openWaitMs = 0;
    int32_t exchangeWaitMs = 0;
    int32_t tryWaitMs = 0;

    // Class the simulator reports after its restart.
    uint16_t classAfterRestart = 26118;
    // The format cannot complete (a block never reports done, or only after 20 polls).
    bool formatCannotComplete = false;
};

// Data records of a built-in image, as the update procedure sends them.
std::vector<std::string> ImageDataRecords(int32_t slot);

// Draws the plan of one run. recordCount is the number of data records of the preset's image,
// so that a fault at a record falls inside the image.
FaultPlan DrawFaultPlan(std::mt19937_64& rng, int32_t preset, int32_t recordCount);

// Every fault kind the draw can choose on any port, "none" included (for the summary).
const std::vector<std::string>& FaultKinds();
// The faults of the network the draw can choose besides on a network port of this transport.
std::vector<std::string> NetworkFaultKinds(const std::string& transport);
// The kinds of port a run is drawn for.
const std::vector<std::string>& Transports();

} // namespace klx::soak
