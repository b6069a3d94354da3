#include "app/FourFiles.h"

#include "app/FileIdentity.h"

#include <filesystem>
#include <vector>

namespace klx {

namespace {

// The path a file still to be made will have: a link that leads nowhere yet is followed to the
// name it points at (the open creates the file there), link after link, then the folders on the
// way are resolved as far as they exist.
std::filesystem::path PathToBeMade(const std::string& path, std::error_code& error) {
    namespace fs = std::filesystem;
    fs::path at = path;
    // As many links as the system follows in one path, so that a loop ends.
    for (int links = 0; links < 40; ++links) {
        const fs::file_status status = fs::symlink_status(at, error);
        if (status.type() == fs::file_type::not_found)
            error.clear();
        if (error || !fs::is_symlink(status))
            break;
        const fs::path target = fs::read_symlink(at, error);
        if (error)
            break;
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    if (error)
        return {};
    return fs::weakly_canonical(at, error);
}

// Whether two paths name one file: through links when it is there, by the path it will have
// when it is not there yet (a log and a trace both still to be created, a link to either).
bool SameFileOrPath(const std::string& first, const std::string& second) {
    if (SameFile(first, second))
        return true;
    std::error_code ec1;
    std::error_code ec2;
    const std::filesystem::path a = PathToBeMade(first, ec1);
    const std::filesystem::path b = PathToBeMade(second, ec2);
    return !ec1 && !ec2 && a == b;
}

} // namespace

std::optional<std::string> FourFileConflict(const std::string& firmwareFile,
                                            const std::string& trace, const std::string& log,
                                            const FourFileNames& names) {
    struct Named {
        const std::string& what;
        std::string path;
    };
    std::vector<Named> files;
    if (!firmwareFile.empty()) {
        files.push_back({names.firmware, firmwareFile});
        files.push_back({names.signature, firmwareFile + ".minisig"});
    }
    if (!trace.empty())
        files.push_back({names.trace, trace});
    if (!log.empty())
        files.push_back({names.log, log});
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = i + 1; j < files.size(); ++j) {
            const Named& first = files[i];
            const Named& later = files[j];
            if (!SameFileOrPath(first.path, later.path))
                continue;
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
