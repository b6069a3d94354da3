#pragma once
// What a run learns about the logger beside its notifications, for what the front end says at
// the end: where the logger stands, the version it confirmed after its restart, and a loaded file
// refused for the logger's bootloader generation. The run's thread writes each value before it
// posts the notification that ends the run; the front end's thread reads them when it handles
// that notification.

#include <atomic>
#include <cstdint>

namespace klx {

// Where the logger stands, as far as a run has heard from it.
enum class LoggerState : int32_t {
    // Nothing heard from the logger.
    Unheard,
    // It answered as an application: before the bootloader was entered, or after its restart.
    Application,
    // It answered as a bootloader and has not been restarted since: it waits there.
    Bootloader,
    // Programming has ended and the restart was requested: the logger runs the new firmware, but
    // its restart has not been confirmed.
    Restarted,
    // The update completed and the format of the measurement memory has begun: the memory may
    // be partly erased.
    Formatting,
};

struct RunFindings {
    // Written only when the run hears something, so that a run that hears nothing leaves what an
    // earlier run of the same update found.
    std::atomic<LoggerState> logger{LoggerState::Unheard};
    // The last run heard the logger itself (logger is not only an earlier run's).
    std::atomic<bool> heardInLastRun{false};
    // The version word the logger answered with after its restart; -1 while there is none.
    std::atomic<int32_t> confirmedVersion{-1};
    // A loaded file refused because it is made for another bootloader generation: its
    // "bootloader" value and the class word of the logger's bootloader; -1 while none was.
    std::atomic<int32_t> refusedImageBootloader{-1};
    std::atomic<int32_t> refusedForClass{-1};

    // A run begins: what only that run can say is forgotten; where the logger stands is kept.
    void BeginRun() {
        heardInLastRun = false;
        confirmedVersion = -1;
        refusedImageBootloader = -1;
        refusedForClass = -1;
    }
    // A new update begins (not a repeat of the same one): everything is forgotten.
    void Reset() {
        BeginRun();
        logger = LoggerState::Unheard;
    }
};

} // namespace klx
