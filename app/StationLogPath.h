#pragma once
// Where a station writes its run log when none is named: runs.log in the program's own folder
// under the user's data folder (per operating system: $XDG_DATA_HOME/klx56, by default
// ~/.local/share/klx56; %LOCALAPPDATA%\KLX56 on Windows). The folder is made when it is missing,
// on POSIX for the user alone (0700), as is every folder above it that is missing; a folder that
// is there is left as it is.

#include <string>
#include <system_error>

namespace klx {

// The default run log's path, its folder made when missing; on failure error holds the
// system's reason and the path is the one that was meant (empty when not even the data folder
// is known).
std::string DefaultStationLogPath(std::error_code& error);

} // namespace klx
