#pragma once
// The commands of klx56-cli once their arguments are parsed. Each returns the exit status.

#include <cstdint>
#include <string>

namespace klx::cli {

struct UpdateRequest {
    std::string port;
    bool format = false;
    bool yes = false;
    std::string file;      // technician: update from a firmware file
    bool readInfo = false; // technician: stop after the firmware choice (failure 70)
    bool noCheckClass = false;
    bool noCheckFirmware = false;
    bool noCheckPlatform = false;
    int32_t maxRestarts = -1;
    bool verbose = false;
    std::string trace;
};

int RunUpdateCommand(const UpdateRequest& request);
int RunFirmwareCommand(const std::string& file);
int RunPortsCommand();

} // namespace klx::cli
