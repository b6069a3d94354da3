#pragma once
// Reasons of a port failure that have no number of the operating system. They compare equal to
// the nearest portable condition, so that code above the port seam finds its hint for them too.

#include <system_error>
#include <type_traits>

namespace klx {

enum class PortError {
    HungUp = 1,    // the device went away (adapter unplugged, far end closed)
    UnknownScheme, // a "scheme://" name that no transport answers to
    Cancelled,     // the run was cancelled before the port was open
    NotSerialPort, // the name leads to something else: a regular file, a FIFO, /dev/null
    OwnTerminal,   // the name leads to the terminal this program runs in (/dev/tty)
};

const std::error_category& PortErrorCategory();

std::error_code make_error_code(PortError e);

} // namespace klx

template <> struct std::is_error_code_enum<klx::PortError> : std::true_type {};
