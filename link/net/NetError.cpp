/*
 * Gives NetError its own error category, named "network". Each code gets a message and, where one
 * fits, a portable std::errc condition, so that callers testing for a time-out or a refusal also
 * match network failures. make_error_code lets a NetError be assigned to a std::error_code
 * directly.
 */
#include "link/net/NetError.h"

#include "link/ErrorCategory.h"

#include <string>

namespace klx {

namespace {

std::string NetErrorText(int code) {
    switch (static_cast<NetError>(code)) {
    case NetError::NoHost:
        return "no host name in the network address";
    case NetError::NoPortNumber:
        return "no port number in the network address";
    case NetError::PortNumberOutOfRange:
        return "port number out of range";
    case NetError::BadAddress:
        return "not a network address of the form HOST:PORT";
    case NetError::NameNotFound:
        return "the host name has no address";
    case NetError::ConnectTimedOut:
        return "the connection was not accepted in time";
    case NetError::NegotiationFailed:
        return "the device server did not complete the serial port negotiation in time";
    case NetError::ComPortRefused:
        return "the device server refused to control its serial port (no RFC 2217)";
    case NetError::ServerRefused:
        return "the device server closed the connection before the port was open (is another "
               "client using it?)";
    case NetError::DataFlood:
        return "the device server sends without pause, more than clearing the port may drop";
    }
    // A value outside the enumeration, such as 42, falls through the switch and reads "network
    // error 42".
    return "network error " + std::to_string(code);
}

std::optional<std::errc> NetErrorCondition(int code) {
    switch (static_cast<NetError>(code)) {
    case NetError::NoHost:
    case NetError::NoPortNumber:
    case NetError::PortNumberOutOfRange:
    case NetError::BadAddress:
        // Its own reason says what is wrong with the address; the hints of serial port
        // names would mislead.
        break;
    case NetError::NameNotFound:
        return std::errc::host_unreachable;
    case NetError::ConnectTimedOut:
        return std::errc::timed_out;
    case NetError::NegotiationFailed:
    // These server failures all share protocol_error; only their texts tell them apart.
    case NetError::ComPortRefused:
    case NetError::DataFlood:
        return std::errc::protocol_error;
    case NetError::ServerRefused:
        return std::errc::connection_refused;
    }
    // No condition for the address errors or for values outside the enumeration.
    return std::nullopt;
}

} // namespace

const std::error_category& NetErrorCategory() {
    // A function-local static is built once, safely even across threads, so every NetError code
    // refers to the same category object and codes compare equal by category.
    static const ErrorCategory category("network", NetErrorText, NetErrorCondition);
    return category;
}

std::error_code make_error_code(NetError e) {
    return {static_cast<int>(e), NetErrorCategory()};
}

} // namespace klx
