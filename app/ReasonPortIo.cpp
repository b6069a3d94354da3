/*
 * Wraps another PortIo and passes every call through. It records the first failed open, or else
 * the first failed call with the system's error, so that Reason can later turn the record into
 * text with a hint. One mutex guards the record, and Forget clears it before a new run.
 */
#include "app/ReasonPortIo.h"

#include "app/PortPermission.h"
#include "app/SystemError.h"

namespace klx {

std::string ExplainOpenError(const std::string& port, const std::error_code& why) {
    std::string text = "cannot open serial port \"" + port + "\": " + why.message();
    // Compared as portable conditions, so that the reasons of every system find their hint.
    using std::errc;
    // For example, a refused device node compares equal to permission_denied, so the udev or group
    // advice from PortPermissionHint is appended in parentheses.
    if (why == errc::permission_denied || why == errc::operation_not_permitted)
        text += " (" + PortPermissionHint() + ")";
    else if (why == errc::device_or_resource_busy)
        text += " (the port is held by another program; close it and try again)";
    else if (why == errc::no_such_file_or_directory || why == errc::no_such_device ||
             why == errc::no_such_device_or_address)
        text += " (no such port; is the logger's adapter plugged in?)";
    else if (why == errc::invalid_argument)
        text += " (this is not the name of a serial port)";
    return text;
}

PortHandle ReasonPortIo::Open(const std::string& name, int32_t baud, std::error_code* why) {
    std::error_code reason;
    const PortHandle h = inner_.Open(name, baud, &reason);
    // The record uses the local reason, so it is kept even when the caller passes no why.
    if (why)
        *why = reason;
    if (h == kNoPort) {
        std::lock_guard lock(mutex_);
        // Only the first failed open is kept. An open that failed without any reason is stored as
        // io_error, so that Reason still reports it.
        if (!openError_)
            openError_ = reason ? reason : std::make_error_code(std::errc::io_error);
    }
    return h;
}

void ReasonPortIo::Close(PortHandle h) {
    inner_.Close(h);
}

void ReasonPortIo::Remember(const char* call, std::error_code error) {
    std::lock_guard lock(mutex_);
    // An empty call name means nothing has failed yet, so later failures never overwrite the
    // first.
    if (failedCall_.empty()) {
        failedCall_ = call;
        callError_ = error;
    }
}

bool ReasonPortIo::ClearErrors(PortHandle h) {
    // The system error is cleared before each call, so the error recorded on failure belongs to
    // this call and not to an earlier one.
    ClearLastSystemError();
    const bool ok = inner_.ClearErrors(h);
    if (!ok)
        Remember("ClearCommError", LastSystemError());
    return ok;
}

bool ReasonPortIo::Purge(PortHandle h) {
    ClearLastSystemError();
    const bool ok = inner_.Purge(h);
    if (!ok)
        Remember("PurgeComm", LastSystemError());
    return ok;
}

bool ReasonPortIo::Write(PortHandle h, const uint8_t* data, uint32_t count, uint32_t& written) {
    ClearLastSystemError();
    const bool ok = inner_.Write(h, data, count, written);
    if (!ok)
        Remember("WriteFile", LastSystemError());
    return ok;
}

bool ReasonPortIo::Read(PortHandle h, uint8_t* data, uint32_t count, uint32_t& read) {
    ClearLastSystemError();
    const bool ok = inner_.Read(h, data, count, read);
    if (!ok)
        Remember("ReadFile", LastSystemError());
    return ok;
}

std::optional<std::string> ReasonPortIo::Reason(const std::string& port) const {
    std::lock_guard lock(mutex_);
    // A failed open takes precedence over any failed call.
    if (openError_)
        return ExplainOpenError(port, *openError_);
    if (!failedCall_.empty()) {
        std::string text = "serial port \"" + port + "\" failed in " + failedCall_ + ": ";
        // A hang-up is reported without an error number.
        text += callError_ && callError_ != std::errc::resource_unavailable_try_again
                    ? callError_.message()
                    : std::string("the device hung up");
        text += " (was the logger's adapter unplugged or the port closed by its other end?)";
        return text;
    }
    return std::nullopt;
}

// After this, Reason returns nothing until a new failure is recorded.
void ReasonPortIo::Forget() {
    std::lock_guard lock(mutex_);
    openError_.reset();
    failedCall_.clear();
    callError_.clear();
}

} // namespace klx
