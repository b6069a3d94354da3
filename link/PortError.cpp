/*
 * Gives PortError values an error category named "port", built from two lookups: a readable text
 * for each code and the portable std::errc condition it stands nearest to. make_error_code ties
 * the enum to that category.
 */
#include "link/PortError.h"

#include "link/ErrorCategory.h"

#include <string>

namespace klx {

namespace {

std::string PortErrorText(int code) {
    switch (static_cast<PortError>(code)) {
    case PortError::HungUp:
        return "the device hung up";
    case PortError::UnknownScheme:
        return "no transport is known for this kind of port name";
    case PortError::Cancelled:
        return "cancelled while opening the port";
    case PortError::NotSerialPort:
        return "it is not a serial port";
    case PortError::OwnTerminal:
        return "it is the terminal this program runs in, not a serial port";
    }
    // Numbers outside the enum fall out of the switch and get a generic text: 9 reads "port error
    // 9".
    return "port error " + std::to_string(code);
}

std::optional<std::errc> PortErrorCondition(int code) {
    switch (static_cast<PortError>(code)) {
    case PortError::HungUp:
        return std::errc::no_such_device;
    case PortError::UnknownScheme:
        return std::errc::invalid_argument;
    case PortError::Cancelled:
        return std::errc::operation_canceled;
    case PortError::NotSerialPort:
    case PortError::OwnTerminal:
        return std::errc::inappropriate_io_control_operation;
    }
    // A number outside the enum maps to no portable condition.
    return std::nullopt;
}

} // namespace

const std::error_category& PortErrorCategory() {
    // One static instance: error categories compare by address, so every PortError code must refer
    // to this same object.
    static const ErrorCategory category("port", PortErrorText, PortErrorCondition);
    return category;
}

std::error_code make_error_code(PortError e) {
    return {static_cast<int>(e), PortErrorCategory()};
}

} // namespace klx
