#include "app/ReasonPortOpener.h"

#include "app/PortPermission.h"
#include "link/PortError.h"
#include "link/PortFactory.h"
#include "link/net/NetError.h"

#include <cstring>
#include <utility>

namespace klx {

namespace {

// The name of each step is the one failure 11 has always shown (and scripts read from the JSON
// output); the words beside it say what that step does on any system.
constexpr const char* kClearErrors = "ClearCommError";
constexpr const char* kPurge = "PurgeComm";
constexpr const char* kWrite = "WriteFile";
constexpr const char* kRead = "ReadFile";
constexpr const char* kShortWrite = "WriteFile <> txCnt";

const char* StepInWords(const char* call) {
    if (std::strcmp(call, kClearErrors) == 0)
        return "clearing the port's errors";
    if (std::strcmp(call, kPurge) == 0)
        return "clearing the port";
    if (std::strcmp(call, kWrite) == 0)
        return "writing to the port";
    return "reading from the port";
}

class ReasonPort : public Port {
public:
    ReasonPort(std::unique_ptr<Port> inner, std::shared_ptr<ReasonPortOpener::Failures> failures)
        : inner_(std::move(inner)), failures_(std::move(failures)) {}

    std::error_code ClearErrors() override { return Noted(kClearErrors, inner_->ClearErrors()); }
    std::error_code Purge() override { return Noted(kPurge, inner_->Purge()); }
    std::error_code Write(const uint8_t* data, uint32_t count, uint32_t& written) override {
        const std::error_code error = Noted(kWrite, inner_->Write(data, count, written));
        if (!error && written < count)
            failures_->RememberShortWrite(written, count);
        return error;
    }
    std::error_code Read(uint8_t* data, uint32_t count, uint32_t& read) override {
        return Noted(kRead, inner_->Read(data, count, read));
    }
    std::vector<PortRemark> Remarks() const override { return inner_->Remarks(); }

private:
    std::error_code Noted(const char* call, std::error_code error) {
        if (error)
            failures_->RememberCall(call, error);
        return error;
    }

    std::unique_ptr<Port> inner_;
    std::shared_ptr<ReasonPortOpener::Failures> failures_;
};

} // namespace

std::string ExplainOpenError(const std::string& port, const std::error_code& why) {
    // A bare name is looked for in the system's folder of devices; the message names the path
    // that was tried, so that a mistyped name is seen for what it is.
    // The transport says whether the name is a network port's; a "scheme://" name that no
    // transport answers to is neither kind, nor a device to look for.
    const bool network = IsNetworkPortName(port);
    const bool local = !network && !PortNameScheme(port);
    std::string text = std::string(network ? "cannot open network port \""
                                   : local ? "cannot open serial port \""
                                           : "cannot open port \"") +
                       port + "\"";
    if (local && !port.empty()) {
        const std::string path = SystemPortPath(port);
        if (path != port)
            text += " (" + path + ")";
    }
    text += ": " + why.message();
    // Compared as portable conditions, so that the reasons of every system find their hint. The
    // hints of permissions, programs and adapters speak of this computer's own serial ports.
    using std::errc;
    if (local && (why == errc::permission_denied || why == errc::operation_not_permitted))
        text += " (" + PortPermissionHint() + ")";
    else if (local && why == errc::device_or_resource_busy)
        text += " (the port is held by another program; close it and try again)";
    else if (local && (why == errc::no_such_file_or_directory || why == errc::no_such_device ||
                       why == errc::no_such_device_or_address))
        text += " (no such port; is the logger's adapter plugged in?)";
    else if (why == errc::invalid_argument)
        text += " (this is not the name of a serial port)";
    return text;
}

void ReasonPortOpener::Failures::RememberOpen(std::error_code error) {
    std::lock_guard lock(mutex);
    if (!openError)
        openError = error ? error : std::make_error_code(std::errc::io_error);
}

void ReasonPortOpener::Failures::RememberShortWrite(uint32_t written, uint32_t count) {
    std::lock_guard lock(mutex);
    shortWritten = written;
    shortCount = count;
}

void ReasonPortOpener::Failures::RememberCall(const char* call, std::error_code error) {
    std::lock_guard lock(mutex);
    if (!failedCall) {
        failedCall = call;
        callError = error;
    }
}

ReasonPortOpener::ReasonPortOpener(PortOpener& inner)
    : inner_(inner), failures_(std::make_shared<Failures>()) {}

std::unique_ptr<Port> ReasonPortOpener::Open(const std::string& name, int32_t baud,
                                             std::stop_token stop, std::error_code& why) {
    return OpenReporting(name, baud, std::move(stop), PortEvents(), why);
}

std::unique_ptr<Port> ReasonPortOpener::OpenReporting(const std::string& name, int32_t baud,
                                                      std::stop_token stop,
                                                      const PortEvents& events,
                                                      std::error_code& why) {
    std::unique_ptr<Port> port = inner_.OpenReporting(name, baud, std::move(stop), events, why);
    if (!port) {
        if (why != PortError::Cancelled)
            failures_->RememberOpen(why);
        return nullptr;
    }
    return std::make_unique<ReasonPort>(std::move(port), failures_);
}

std::error_code ReasonPortOpener::OpenError() const {
    std::lock_guard lock(failures_->mutex);
    return failures_->openError.value_or(std::error_code());
}

std::optional<std::string> ReasonPortOpener::Reason(const std::string& port) const {
    std::lock_guard lock(failures_->mutex);
    if (failures_->openError)
        return ExplainOpenError(port, *failures_->openError);
    if (failures_->failedCall) {
        const char* call = failures_->failedCall;
        const bool network = IsNetworkPortName(port);
        std::string text = (network ? "network port \"" : "serial port \"") + port +
                           "\" failed in " + call + " (" + StepInWords(call) +
                           "): " + failures_->callError.message();
        // A connection has no adapter to pull: it ends at the device server or on the way. A
        // flood is neither: the connection is there, and the reason says what it does.
        if (failures_->callError == NetError::DataFlood)
            return text;
        text += network
                    ? " (did the device server close the connection, or the network fail?)"
                    : " (was the logger's adapter unplugged or the port closed by its other end?)";
        return text;
    }
    if (failures_->shortCount != 0)
        return "serial port \"" + port + "\" failed in " + kShortWrite +
               " (writing to the port): " + "it took " + std::to_string(failures_->shortWritten) +
               " of " + std::to_string(failures_->shortCount) +
               " bytes in time (is the logger's adapter stalled or its line held up?)";
    return std::nullopt;
}

std::error_code ReasonPortOpener::CallError() const {
    std::lock_guard lock(failures_->mutex);
    return failures_->failedCall ? failures_->callError : std::error_code();
}

void ReasonPortOpener::Forget() {
    std::lock_guard lock(failures_->mutex);
    failures_->openError.reset();
    failures_->failedCall = nullptr;
    failures_->callError.clear();
    failures_->shortWritten = 0;
    failures_->shortCount = 0;
}

} // namespace klx
