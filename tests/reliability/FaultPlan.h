#pragma once
// What one soak run does to the updater: the board the simulator plays, whether the memory is
// formatted, and one fault from the simulator's list at a random place (or none).

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace klx::soak {

struct FaultPlan {
    int32_t preset = 1;         // board of built-in image N, so slot N must be chosen
    bool format = false;        // the update formats the measurement memory
    std::string kind = "none";  // the fault's option name without "--", or "none"
    std::string label = "none"; // kind with its argument, for the run's line
    std::vector<std::string> simArgs;

    // For the time bound: tries the fault spoils at most, and waits it adds besides them.
    int32_t spoiledTries = 0;
    int32_t extraWaitMs = 0;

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

// Every fault kind the draw can choose, "none" included (for the summary).
const std::vector<std::string>& FaultKinds();

} // namespace klx::soak
