/*
 * Checks that the firmware file, its .minisig, the trace and the log are four different files.
 * FourFileConflict lists the given paths in a fixed order and compares every pair with
 * SameFileOrPath. It names the first clash as the later file being the earlier one. Empty paths
 * take no part in the check.
 */
#include "app/FourFiles.h"

#include "app/FileIdentity.h"

#include <filesystem>
#include <vector>

namespace klx {

namespace {

// Whether two paths name one file: through links when it is there, by their path when it is not
// there yet (a log and a trace both still to be created).
bool SameFileOrPath(const std::string& first, const std::string& second) {
    // SameFile settles files that exist, links included. weakly_canonical then compares the
    // spellings of paths that may not exist yet. An error on either path counts as not the same.
    if (SameFile(first, second))
        return true;
    std::error_code ec1;
    std::error_code ec2;
    const std::filesystem::path a = std::filesystem::weakly_canonical(first, ec1);
    const std::filesystem::path b = std::filesystem::weakly_canonical(second, ec2);
    return !ec1 && !ec2 && a == b;
}

} // namespace

std::optional<std::string> FourFileConflict(const std::string& firmwareFile,
                                            const std::string& trace, const std::string& log,
                                            const FourFileNames& names) {
    // what refers into names rather than copying the text, so the trace entry can be recognised by
    // address. names must outlive files.
    struct Named {
        const std::string& what;
        std::string path;
    };
    std::vector<Named> files;
    // The signature path is the firmware path with ".minisig" appended. With a firmware file,
    // these two entries take indices 0 and 1.
    if (!firmwareFile.empty()) {
        files.push_back({names.firmware, firmwareFile});
        files.push_back({names.signature, firmwareFile + ".minisig"});
    }
    if (!trace.empty())
        files.push_back({names.trace, trace});
    if (!log.empty())
        files.push_back({names.log, log});
    // Each pair is compared once, with i before j, and the earlier entry is named second in the
    // message.
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = i + 1; j < files.size(); ++j) {
            const Named& first = files[i];
            const Named& later = files[j];
            if (!SameFileOrPath(first.path, later.path))
                continue;
            // The trace can be a later entry at i == 0 only when the firmware file is at index 0.
            // So this branch is taken only for a trace onto the firmware file.
            if (&later.what == &names.trace && i == 0)
                return later.what + " \"" + later.path + "\" is " + first.what + " \"" +
                       first.path +
                       "\"; the transcript would be written into it. Give another trace file; "
                       "nothing was sent";
            return later.what + " \"" + later.path + "\" is " + first.what + " \"" + first.path +
                   "\": they are the same file. Give each its own file; nothing was sent";
        }
    return std::nullopt;
}

} // namespace klx
