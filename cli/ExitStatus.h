#pragma once
// Exit statuses of klx56-cli.

namespace klx::cli {

inline constexpr int kExitOk = 0;
// An unexpected fault inside a run, or a firmware file that cannot be read before a run.
inline constexpr int kExitFatal = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNotConfirmed = 20;
// Ctrl+C before a run could start (a question, an open): the status of a cancelled run.
inline constexpr int kExitCancelled = 20;

// Said after a run log line that could not be written: the update's status does not change.
inline constexpr const char* kRunLogStatusKept = "; the exit status of the update is kept";

} // namespace klx::cli
