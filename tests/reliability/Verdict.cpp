#include "Verdict.h"

#include <fstream>

namespace klx::soak {

namespace {

// The simulator's own words for the two events in its transcript.
constexpr const char* kUpdateCompleted = "update completed: identity answered";
constexpr const char* kFormatClosed = "(format closed)";

} // namespace

TSimEvidence ReadSimEvidence(const std::string& recordsFile, const std::string& transcriptFile,
                             uint16_t classAfterRestart) {
    TSimEvidence sim;
    sim.ClassAfterRestart = classAfterRestart;
    std::ifstream records(recordsFile);
    for (std::string line; std::getline(records, line);)
        sim.Records.push_back(line);
    std::ifstream transcript(transcriptFile);
    for (std::string line; std::getline(transcript, line);) {
        if (line.find(kUpdateCompleted) != std::string::npos) {
            sim.UpdateCompleted = true;
            sim.FormatClosedAfterUpdate = false;
        } else if (sim.UpdateCompleted && line.find(kFormatClosed) != std::string::npos) {
            sim.FormatClosedAfterUpdate = true;
        }
    }
    return sim;
}

bool SuccessIsDue(const TSimEvidence& sim, const std::vector<std::string>& imageRecords,
                  uint16_t imageClass, bool format) {
    return sim.Records == imageRecords && sim.UpdateCompleted &&
           sim.ClassAfterRestart == imageClass && (!format || sim.FormatClosedAfterUpdate);
}

std::string CheckAgreement(bool success, const TSimEvidence& sim,
                           const std::vector<std::string>& imageRecords, uint16_t imageClass,
                           bool format) {
    const bool due = SuccessIsDue(sim, imageRecords, imageClass, format);
    if (success == due)
        return {};
    if (!success)
        return "failure reported although the logger holds the whole image";
    if (sim.Records.size() != imageRecords.size())
        return "success reported with " + std::to_string(sim.Records.size()) + " of " +
               std::to_string(imageRecords.size()) + " records in the logger";
    if (sim.Records != imageRecords)
        return "success reported with records that differ from the image";
    if (!sim.UpdateCompleted)
        return "success reported without a restart of the logger";
    if (sim.ClassAfterRestart != imageClass)
        return "success reported with class " + std::to_string(sim.ClassAfterRestart) +
               " after the restart";
    return "success reported without a completed format";
}

} // namespace klx::soak
