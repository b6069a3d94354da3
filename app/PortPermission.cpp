/*
 * Builds the advice shown when a serial port is refused for lack of permission, and appends it to
 * a window message only when this user really may not open the port. The wording depends on
 * whether any of the given udev rule paths exists.
 */
#include "app/PortPermission.h"

#include "link/Failure.h"
#include "link/Notifications.h"

#include <cctype>
#include <filesystem>

namespace klx {

std::string PortPermissionHint(const std::vector<std::string>& rulePaths) {
    for (const std::string& path : rulePaths) {
        std::error_code ec;
        // The first existing path decides. When the check itself fails, ec is set and the path
        // counts as absent, so nothing is thrown.
        if (std::filesystem::exists(path, ec))
            return "the udev rule " + path +
                   " gives the user logged in at this computer the logger's USB adapter: unplug "
                   "the adapter and plug it in again; for a port of another adapter, or when "
                   "logged in from elsewhere, the user must be a member of the group that owns "
                   "the port, often \"dialout\", and log in again";
    }
    return std::string("this user is not allowed to use serial ports: install the klx56-update "
                       "package, whose udev rule ") +
           kUdevRuleName +
           " gives the user at this computer the logger's USB adapter, or make the user a "
           "member of the group that owns the port, often \"dialout\", and log in again";
}

void AddPortPermissionHint(NotificationOutcome& out, NotifyCode code, int32_t value,
                           const std::string& portName, bool (*accessDenied)(const std::string&),
                           const std::vector<std::string>& rulePaths) {
    // The cheap checks come first, so accessDenied, which asks the system, runs only for a
    // PortOpen failure that has a message to extend.
    if (code != NotifyCode::Failure || FailureOf(value) != FailureCode::PortOpen || !out.message ||
        !accessDenied(portName))
        return;
    std::string sentence = PortPermissionHint(rulePaths);
    // The hint begins in lower case so that it can sit in parentheses after another reason, as in
    // ExplainOpenError; standing alone, it gets a capital letter and a full stop.
    if (!sentence.empty())
        sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
    *out.message += "\n\n" + sentence + ".";
}

} // namespace klx
