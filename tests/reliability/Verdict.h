#pragma once
// Whether the updater's outcome agrees with what the simulated logger ended up with.

#include <cstdint>
#include <string>
#include <vector>

namespace klx::soak {

// What the simulator holds after a soak run: its records file and its transcript.
struct TSimEvidence {
    std::vector<std::string> Records;     // data records of its last programming session
    bool UpdateCompleted = false;         // it restarted and answered its identity afterwards
    bool FormatClosedAfterUpdate = false; // the closing frame of a format came after that
    uint16_t ClassAfterRestart = 0;       // the class it answered after the restart
};

// Reads the records file (a missing file holds no records) and the transcript.
TSimEvidence ReadSimEvidence(const std::string& recordsFile, const std::string& transcriptFile,
                             uint16_t classAfterRestart);

// Success is due exactly when the logger holds every data record of the image, byte for byte and
// in order, has restarted and reported the image's class, and, when a format was asked for, has
// seen the format closed after that.
bool SuccessIsDue(const TSimEvidence& sim, const std::vector<std::string>& imageRecords,
                  uint16_t imageClass, bool format);

// Empty when the outcome agrees, else why not. success: the run ended with notification 0.
std::string CheckAgreement(bool success, const TSimEvidence& sim,
                           const std::vector<std::string>& imageRecords, uint16_t imageClass,
                           bool format);

} // namespace klx::soak
