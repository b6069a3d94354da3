#include "link/PortError.h"

#include <string>

namespace klx {

namespace {

class PortCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "port"; }

    std::string message(int code) const override {
        switch (static_cast<PortError>(code)) {
        case PortError::HungUp:
            return "the device hung up";
        case PortError::UnknownScheme:
            return "no transport is known for this kind of port name";
        case PortError::Cancelled:
            return "cancelled while opening the port";
        case PortError::NotSerialPort:
            return "it is not a serial port";
        }
        return "port error " + std::to_string(code);
    }

    std::error_condition default_error_condition(int code) const noexcept override {
        switch (static_cast<PortError>(code)) {
        case PortError::HungUp:
            return std::errc::no_such_device;
        case PortError::UnknownScheme:
            return std::errc::invalid_argument;
        case PortError::Cancelled:
            return std::errc::operation_canceled;
        case PortError::NotSerialPort:
            return std::errc::inappropriate_io_control_operation;
        }
        return {code, *this};
    }
};

} // namespace

const std::error_category& PortErrorCategory() {
    static const PortCategory category;
    return category;
}

std::error_code make_error_code(PortError e) {
    return {static_cast<int>(e), PortErrorCategory()};
}

} // namespace klx
