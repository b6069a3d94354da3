#pragma once
// Whether the updater's outcome agrees with what the simulated logger ended up with.

#include <cstdint>
#include <string>
#include <vector>

namespace klx::soak {

// What the simulator holds after a soak run: its records file and its transcript.
struct SimEvidence {
    std::vector<std::string> records;     // data records of its last programming session
    bool updateCompleted = false;         // it restarted and answered its identity afterwards
    bool formatClosedAfterUpdate = false; // the closing frame of a format came after that
    uint16_t classAfterRestart = 0;       // the class it answered after the restart
};

// Reads the records file (a missing file holds no records) and the transcript.
SimEvidence ReadSimEvidence(const std::string& recordsFile, const std::string& transcriptFile,
                            uint16_t classAfterRestart);

// Success is due exactly when the logger holds every data record of the image, byte for byte and
// in order, has restarted and reported the image's class, and, when a format was asked for, has
// seen the format closed after that.
bool SuccessIsDue(const SimEvidence& sim, const std::vector<std::string>& imageRecords,
                  uint16_t imageClass, bool format);

// Empty when the outcome agrees, else why not. success: the run ended with notification 0.
std::string CheckAgreement(bool success, const SimEvidence& sim,
                           const std::vector<std::string>& imageRecords, uint16_t imageClass,
                           bool format);

} // namespace klx::soak
