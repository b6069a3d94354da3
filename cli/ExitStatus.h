#pragma once
// Exit statuses of klx56-cli.

#include <cstdint>

namespace klx::cli {

inline constexpr int EXIT_OK = 0;
// An unexpected fault inside a run, or a firmware file that cannot be read before a run.
inline constexpr int EXIT_FATAL = 1;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_NOT_CONFIRMED = 20;
inline constexpr int EXIT_COMMUNICATION = 30;

// The exit status for a run that ended with a failure code.
int ExitStatusForFailure(int32_t failure);

} // namespace klx::cli
