/*
 * Writes the first logger's flash records and the transcript to the files named in the config, one
 * line each, truncating any old content; an empty path, or no logger for records, skips that file.
 */
#include "sim/SimServer.h"

#include <fstream>

namespace klx::sim {

bool WriteSimFiles(const SimConfig& config, const SimLogger* logger,
                   const SimTranscript& transcript) {
    bool ok = true;
    if (!config.recordsOut.empty() && logger) {
        std::ofstream out(config.recordsOut, std::ios::trunc);
        for (const std::string& line : logger->Flash().Records())
            out << line << '\n';
        // The file's result comes from the final flush, so a failed open or write makes the
        // function return false without stopping the other file.
        ok = ok && static_cast<bool>(out.flush());
    }
    if (!config.transcriptOut.empty()) {
        std::ofstream out(config.transcriptOut, std::ios::trunc);
        for (const std::string& line : transcript.Lines())
            out << line << '\n';
        ok = ok && static_cast<bool>(out.flush());
    }
    return ok;
}

} // namespace klx::sim
