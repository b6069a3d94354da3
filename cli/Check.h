#pragma once
// klx56-cli check: the port check of each port asked for, as lines of text or JSON Lines.

#include <string>
#include <vector>

namespace klx::cli {

struct CheckRequest {
    std::vector<std::string> ports;
    bool all = false;
    bool json = false;
};

// 0 when no finding is a failure, 1 when one is, 2 when there is no port to check.
int RunCheckCommand(const CheckRequest& request);

} // namespace klx::cli
