#pragma once
// The four files of an update: the firmware file and its signature are read, the trace and the
// run log appended to. They are four different files in every face (a link or another spelling
// counts as the same file).

#include <optional>
#include <string>

namespace klx {

// The reason when the request breaks the four-file rule: the firmware file, its .minisig, the
// trace and the run log are four different files (a link or another spelling counts as the same
// file). A log or trace onto the firmware file would ruin it and its signature; a trace onto the
// log would mix its lines into it.
// The files are named as the command line's options name them; a window names them in its own
// words.
struct FourFileNames {
    std::string firmware = "the firmware file given with --file";
    std::string signature = "the signature of --file";
    std::string trace = "--trace";
    std::string log = "--log";
};
std::optional<std::string> FourFileConflict(const std::string& firmwareFile,
                                            const std::string& trace, const std::string& log,
                                            const FourFileNames& names = {});

} // namespace klx
