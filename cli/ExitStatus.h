#pragma once
// Exit statuses of klx56-cli.

namespace klx::cli {

inline constexpr int kExitOk = 0;
// An unexpected fault inside a run, or a firmware file that cannot be read before a run.
inline constexpr int kExitFatal = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNotConfirmed = 20;

} // namespace klx::cli
