/*
 * Judges a run by what the simulator left behind. ReadSimEvidence turns its records file and
 * transcript into SimEvidence. SuccessIsDue decides whether that evidence earns success.
 * CheckAgreement compares the decision with the reported outcome and names the first condition
 * that disagrees.
 */
#include "Verdict.h"

#include <fstream>

namespace klx::soak {

namespace {

// The simulator's own words for the two events in its transcript.
constexpr const char* kUpdateCompleted = "update completed: identity answered";
// Both markers are matched as substrings anywhere in a transcript line.
constexpr const char* kFormatClosed = "(format closed)";

} // namespace

SimEvidence ReadSimEvidence(const std::string& recordsFile, const std::string& transcriptFile,
                            uint16_t classAfterRestart) {
    SimEvidence sim;
    sim.classAfterRestart = classAfterRestart;
    std::ifstream records(recordsFile);
    // A missing or unreadable file yields no lines, so records stays empty.
    for (std::string line; std::getline(records, line);)
        sim.records.push_back(line);
    std::ifstream transcript(transcriptFile);
    for (std::string line; std::getline(transcript, line);) {
        // Each completion clears the format flag, so only a close after the last completion
        // counts. For example, the sequence completed, closed, completed ends with the flag false.
        if (line.find(kUpdateCompleted) != std::string::npos) {
            sim.updateCompleted = true;
            sim.formatClosedAfterUpdate = false;
        } else if (sim.updateCompleted && line.find(kFormatClosed) != std::string::npos) {
            sim.formatClosedAfterUpdate = true;
        }
    }
    return sim;
}

bool SuccessIsDue(const SimEvidence& sim, const std::vector<std::string>& imageRecords,
                  uint16_t imageClass, bool format) {
    // Vector equality requires the same count, order and text of every line.
    return sim.records == imageRecords && sim.updateCompleted &&
           sim.classAfterRestart == imageClass && (!format || sim.formatClosedAfterUpdate);
}

std::string CheckAgreement(bool success, const SimEvidence& sim,
                           const std::vector<std::string>& imageRecords, uint16_t imageClass,
                           bool format) {
    const bool due = SuccessIsDue(sim, imageRecords, imageClass, format);
    if (success == due)
        return {};
    // Here success is false while due is true.
    if (!success)
        return "failure reported although the logger holds the whole image";
    // The checks follow SuccessIsDue's conditions in order. If every earlier one holds, due can
    // only be false because a format was asked for and no close was seen, which the final line
    // reports.
    if (sim.records.size() != imageRecords.size())
        return "success reported with " + std::to_string(sim.records.size()) + " of " +
               std::to_string(imageRecords.size()) + " records in the logger";
    if (sim.records != imageRecords)
        return "success reported with records that differ from the image";
    if (!sim.updateCompleted)
        return "success reported without a restart of the logger";
    if (sim.classAfterRestart != imageClass)
        return "success reported with class " + std::to_string(sim.classAfterRestart) +
               " after the restart";
    return "success reported without a completed format";
}

} // namespace klx::soak
