#pragma once
// One KLX56 update run with everything it needs: the frame of every run (port, wake, one final
// notification) around the update procedure.

#include "bootloader/RunFindings.h"
#include "bootloader/UpdateSettings.h"
#include "firmware/Catalogue.h"
#include "link/Notifications.h"
#include "link/Run.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

namespace klx {

// The context of one run. Copied into the run's thread; nothing in it is shared with another
// run except what the owner shares on purpose (the sink, the environment's port and clock).
struct UpdateRunContext {
    std::string port;
    UpdateSettings settings;
    // The images the run chooses from; never changed while the run holds it.
    std::shared_ptr<const Catalogue> catalogue;
    std::shared_ptr<NotificationSink> sink;
    LinkEnvironment env;
};

struct UpdateOutcome {
    Notification final{NotifyCode::Failure, 0};
    int32_t chosenSlot = kNoSlot;
    // The run ended with the logger still in its bootloader (it was not restarted).
    bool leftInBootloader = false;
    // Where the logger stood when the run ended, as far as this run heard.
    LoggerState logger = LoggerState::Unheard;
};

// Runs the update on the calling thread until its end; stop is Cancel. chosenSlot, when given,
// follows the choice while the run goes on (for a front end showing notification 26): -1 from
// the start of the choice, then the slot chosen. findings, when given, is begun anew for this run
// (where the logger stands is kept from the run before) and filled in before the final
// notification is posted. Never throws.
UpdateOutcome RunUpdate(const UpdateRunContext& context, std::stop_token stop,
                        std::atomic<int32_t>* chosenSlot = nullptr,
                        RunFindings* findings = nullptr) noexcept;

} // namespace klx
