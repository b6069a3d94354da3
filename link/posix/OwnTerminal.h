#pragma once
// This program's own terminal looks like a serial port to every call a port makes, but a logger is
// never behind it: wake frames written there land on the user's screen, and raw mode left behind
// makes the shell unusable. It is told apart by its device number.

#include <sys/types.h>

namespace klx {

// Whether the character device numbered device is /dev/tty or the terminal of this program's
// standard input, output or error.
bool IsOwnTerminalDevice(dev_t device);

} // namespace klx
