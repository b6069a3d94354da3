#pragma once
// The control of update runs on one port, shared by the desktop window and the command-line
// tool: start, the automatic repeats after a communication failure (13) and a programming error
// (44) with their bound, Cancel, and the final outcome. The front ends only show what it decides
// and wait out the pause before a repeat their own way (a timer in the window, a sleep in the
// command-line tool).
//
// A controller is used from one thread (the front end's); its run goes on a thread it owns.
// Several controllers may run at once, each on its own port.

#include "app/NotificationTexts.h"
#include "bootloader/RunFindings.h"
#include "bootloader/UpdateRun.h"
#include "link/RunThread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace klx {

struct RunControllerSetup {
    // Where every run posts; the front end hands each notification back to Handle.
    std::shared_ptr<NotificationSink> sink;
    LinkEnvironment env;
    // Automatic repeats allowed; negative: no bound, as in the desktop window.
    int32_t maxRepeats = -1;
    // A Cancel holds for every repeat that follows it (Ctrl+C in the command-line tool). Without
    // it a Cancel is carried only into the repeat after a communication failure, as the window
    // does.
    bool cancelHoldsForRepeats = false;
};

// The exit status of a run that ended with a failure code: the code itself for every known
// failure, 1 for anything else (never 0).
int32_t ExitStatusForFailure(FailureCode failure);
inline constexpr int32_t kExitStatusUnexpected = 1;

class RunController {
public:
    enum class Next {
        None,             // the run goes on
        RepeatAfterPause, // wait kCommRestartWaitMs (busy), then Repeat()
        RepeatNow,        // Repeat() at once
        Finished,         // no run any more; exitStatus tells how it ended
    };

    // What the front end does with one notification.
    struct Step {
        NotificationOutcome shown;
        Next next = Next::None;
        int32_t exitStatus = 0;        // with Finished
        bool repeatsExhausted = false; // with Finished: a repeat was due but the bound was reached
        // With Finished: where the logger was last heard to stand, over all the runs of the
        // update (a run that heard nothing keeps what the run before it heard), and whether
        // the last run heard it itself.
        LoggerState logger = LoggerState::Unheard;
        bool heardInLastRun = false;
        // With success: what the logger reported after its restart, beside the image.
        struct Confirmation {
            uint16_t loggerClass;  // the image's class, which the logger confirmed
            uint16_t version;      // the version word the logger reported
            uint16_t imageVersion; // the image's version as a version word
        };
        std::optional<Confirmation> confirmed;
        // With Finished: the loaded file refused for the other bootloader generation, its
        // "bootloader" value and the class word of the logger's bootloader.
        std::optional<uint16_t> refusedImageBootloader;
        uint16_t refusedForClass = 0;
    };

    explicit RunController(RunControllerSetup setup);
    // Cancels a run still going and joins its thread.
    ~RunController();
    RunController(const RunController&) = delete;
    RunController& operator=(const RunController&) = delete;

    // Starts a run (the Update or File button, a command). The catalogue is the value the run
    // chooses from. A Cancel from before is forgotten; with cancelled the run starts cancelled.
    void Start(const std::string& port, const UpdateSettings& settings,
               std::shared_ptr<const Catalogue> catalogue, bool cancelled = false);
    // Starts the repeat a Step asked for, with these settings (the front end may have changed
    // what it reads at every start).
    void Repeat(const UpdateSettings& settings);
    // Cancel: the run ends at its next exchange try or pause; a repeat still to come starts
    // cancelled when the policy carries it.
    void Cancel();

    Step Handle(const Notification& n, const std::string& portText);

    // A run is going (its final notification not yet handled) or a repeat is due.
    bool Busy() const { return busy_; }
    // Cancels and waits at most timeout for the run's thread; true when it has ended.
    bool CancelAndWait(std::chrono::milliseconds timeout);

    const UpdateSettings& Settings() const { return settings_; }
    // The slot the current (or last) run chose, -1 while none.
    int32_t ChosenSlot() const { return chosenSlot_.load(); }
    const Catalogue& CurrentCatalogue() const;
    int32_t Repeats() const { return repeats_; }
    const std::string& Port() const { return port_; }

private:
    void Launch(bool cancelled);

    RunControllerSetup setup_;
    std::string port_;
    UpdateSettings settings_;
    std::shared_ptr<const Catalogue> catalogue_;
    int32_t repeats_ = 0;
    bool busy_ = false;
    bool cancelRequested_ = false;
    Next pending_ = Next::None;
    std::atomic<int32_t> chosenSlot_{kNoSlot};
    RunFindings findings_;
    // Last, so that the thread is joined before anything it uses goes away.
    RunThread thread_;
};

} // namespace klx
