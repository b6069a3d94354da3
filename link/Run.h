#pragma once
// The frame of every run: open the port, wake the logger, hand over to the device procedure,
// close the port, and report the outcome as exactly one final notification.

#include "link/Link.h"
#include "link/Notifications.h"
#include "link/Progress.h"

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace klx {

// What a run talks through; null members mean the system's ports (PortFactory) and clock, and no
// tap. control receives the run's control events, stamped since the run began on clock.
struct LinkEnvironment {
    PortOpener* ports = nullptr;
    Clock* clock = nullptr;
    WireTap* tap = nullptr;
    ControlTap* control = nullptr;
};

// Everything between waking the logger and closing the port; raises RunFailure to end the run.
using DeviceProcedure = std::function<void(Link& link, Progress& progress)>;

// The wake frame twice, each followed by its pause: what every run sends first. Raises
// RunFailure as Link::Send does.
void WakeLogger(Link& link);

// One run on the calling thread. The final notification (0, 10 or 13) is posted after the port
// has been closed, so a run started again on it finds the port free; it is also returned. Never
// throws.
Notification ExecuteRun(const std::string& port, const std::shared_ptr<NotificationSink>& sink,
                        const LinkEnvironment& env, std::stop_token stop,
                        const DeviceProcedure& procedure) noexcept;

} // namespace klx
