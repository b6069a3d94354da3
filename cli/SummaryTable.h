#pragma once
// The table at the end of an update on several ports: port, board (platform, print,
// bootloader), image, exit status and final text, repeats, duration. It fits 80 columns: when
// the final texts do not fit beside the table they follow it, one line per port, and when the
// table alone is still too wide the board's columns are left out of it and their texts go with
// the final texts.

#include "app/RunRecord.h"

#include <string>
#include <vector>

namespace klx::cli {

inline constexpr size_t kSummaryColumns = 80;

std::string SummaryTable(const std::vector<RunRecord>& records);

} // namespace klx::cli
