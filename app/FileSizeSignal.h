#pragma once
// A file-size limit (ulimit -f) that a write would pass ends a POSIX process with SIGXFSZ unless
// the signal is ignored. A run that dies that way leaves a logger in its bootloader and its
// result unlogged; ignored, the write fails with EFBIG instead and is handled as a full disk is:
// the run goes on and the loss is named.

namespace klx {

// Ignores the file-size signal for the whole process (where the system has one). The first
// call of every program's main, before any thread or file exists.
void IgnoreFileSizeSignal();

} // namespace klx
