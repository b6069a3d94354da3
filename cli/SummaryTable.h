#pragma once
// The table at the end of an update on several ports: port, board (platform, print,
// bootloader), image, exit status and final text, repeats, duration.

#include "app/RunRecord.h"

#include <string>
#include <vector>

namespace klx::cli {

std::string SummaryTable(const std::vector<RunRecord>& records);

} // namespace klx::cli
