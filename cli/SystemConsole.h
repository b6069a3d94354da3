#pragma once
// What the command-line tool needs of the operating system's console: whether a stream is a
// terminal, and Ctrl+C (or a termination request) as the Cancel button (per operating system).

#include <atomic>
#include <cstdio>

namespace klx::cli {

bool IsTerminal(std::FILE* stream);

// Installs the handler once per process and returns the flag it sets. The second Ctrl+C ends
// the program the usual way.
const std::atomic<bool>& InstallInterruptHandler();

} // namespace klx::cli
