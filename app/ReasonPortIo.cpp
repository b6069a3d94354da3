#include "app/ReasonPortIo.h"

#include "app/PortPermission.h"

#include <cerrno>
#include <cstring>

namespace klx {

std::string ExplainOpenError(const std::string& port, const std::error_code& why) {
    std::string text = "cannot open serial port \"" + port + "\": " + why.message();
    const int e = why.value();
    if (e == EACCES || e == EPERM)
        text += " (" + PortPermissionHint() + ")";
    else if (e == EBUSY)
        text += " (the port is held by another program; close it and try again)";
    else if (e == ENOENT || e == ENODEV || e == ENXIO)
        text += " (no such port; is the logger's adapter plugged in?)";
    return text;
}

PortHandle ReasonPortIo::Open(const std::string& name, int32_t baud, std::error_code* why) {
    std::error_code reason;
    const PortHandle h = inner_.Open(name, baud, &reason);
    if (why)
        *why = reason;
    if (h == kNoPort) {
        std::lock_guard lock(mutex_);
        if (!openError_)
            openError_ = reason ? reason : std::make_error_code(std::errc::io_error);
    }
    return h;
}

void ReasonPortIo::Close(PortHandle h) {
    inner_.Close(h);
}

void ReasonPortIo::Remember(const char* call, int error) {
    std::lock_guard lock(mutex_);
    if (failedCall_.empty()) {
        failedCall_ = call;
        callError_ = error;
    }
}

bool ReasonPortIo::ClearErrors(PortHandle h) {
    errno = 0;
    const bool ok = inner_.ClearErrors(h);
    if (!ok)
        Remember("ClearCommError", errno);
    return ok;
}

bool ReasonPortIo::Purge(PortHandle h) {
    errno = 0;
    const bool ok = inner_.Purge(h);
    if (!ok)
        Remember("PurgeComm", errno);
    return ok;
}

bool ReasonPortIo::Write(PortHandle h, const uint8_t* data, uint32_t count, uint32_t& written) {
    errno = 0;
    const bool ok = inner_.Write(h, data, count, written);
    if (!ok)
        Remember("WriteFile", errno);
    return ok;
}

bool ReasonPortIo::Read(PortHandle h, uint8_t* data, uint32_t count, uint32_t& read) {
    errno = 0;
    const bool ok = inner_.Read(h, data, count, read);
    if (!ok)
        Remember("ReadFile", errno);
    return ok;
}

std::optional<std::string> ReasonPortIo::Reason(const std::string& port) const {
    std::lock_guard lock(mutex_);
    if (openError_)
        return ExplainOpenError(port, *openError_);
    if (!failedCall_.empty()) {
        std::string text = "serial port \"" + port + "\" failed in " + failedCall_ + ": ";
        // A hang-up is reported without an error number.
        text += callError_ != 0 && callError_ != EAGAIN ? std::string(std::strerror(callError_))
                                                        : std::string("the device hung up");
        text += " (was the logger's adapter unplugged or the port closed by its other end?)";
        return text;
    }
    return std::nullopt;
}

void ReasonPortIo::Forget() {
    std::lock_guard lock(mutex_);
    openError_.reset();
    failedCall_.clear();
    callError_ = 0;
}

} // namespace klx
