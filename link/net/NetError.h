#pragma once
// Reasons of a network port's failure that the operating system has no number for: a port name
// that is no network address, and a device server that does not speak as it should.

#include <system_error>
#include <type_traits>

namespace klx {

enum class NetError {
    NoHost = 1,           // "socket://:4001"
    NoPortNumber,         // "socket://host" or "socket://host:"
    PortNumberOutOfRange, // 0 or above 65535
    BadAddress,           // trailing junk, an unclosed "[", a port that is not a number
    NameNotFound,         // the resolver found no address for the host
    ConnectTimedOut,      // no address answered within the connect time-out
    NegotiationFailed,    // the device server did not agree to the serial port options in time
    ComPortRefused,       // the device server refused to control its serial port
    ServerRefused,        // the device server closed the connection before the port was open
    DataFlood,            // the device server sends more than a purge may drop
};

const std::error_category& NetErrorCategory();

std::error_code make_error_code(NetError e);

} // namespace klx

template <> struct std::is_error_code_enum<klx::NetError> : std::true_type {};
