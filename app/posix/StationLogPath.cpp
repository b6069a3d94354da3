#include "app/StationLogPath.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace klx {

namespace {

// The user's home: $HOME, else the password database's entry (a service started without HOME).
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// The data folder as the XDG base directories say: a relative $XDG_DATA_HOME is to be ignored.
std::filesystem::path DataFolder() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return data;
    const std::string home = HomeFolder();
    if (home.empty())
        return {};
    return std::filesystem::path(home) / ".local" / "share";
}

// Makes folder and every folder missing above it, each readable by the user alone (0700), as
// the XDG base directories ask of the user's data: the log names the operators. A folder that
// is there already is left as its owner made it.
std::error_code MakePrivateFolders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0)
            break;
        if (errno != ENOENT)
            return {errno, std::system_category()};
        missing.push_back(at);
        if (at == at.parent_path())
            break;
    }
    for (auto at = missing.rbegin(); at != missing.rend(); ++at)
        if (::mkdir(at->c_str(), 0700) != 0 && errno != EEXIST)
            return {errno, std::system_category()};
    return {};
}

} // namespace

std::string DefaultStationLogPath(std::error_code& error) {
    error.clear();
    const std::filesystem::path data = DataFolder();
    if (data.empty()) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return {};
    }
    const std::filesystem::path folder = data / "klx56";
    error = MakePrivateFolders(folder);
    if (!error && !std::filesystem::is_directory(folder, error) && !error)
        error = std::make_error_code(std::errc::not_a_directory);
    return (folder / "runs.log").string();
}

} // namespace klx
