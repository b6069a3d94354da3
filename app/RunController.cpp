/*
 * Drives update runs on one port. Start and Repeat launch RunUpdate on the owned thread, and
 * Handle turns each notification the run posts into what the front end shows and does next. Handle
 * counts automatic repeats after a communication restart or a programming failure against
 * maxRepeats. On the final notification it gathers what the findings hold. The chosen slot and the
 * findings reach the running thread by pointer, and pending_ tells Repeat which kind of repeat was
 * asked for.
 */
#include "app/RunController.h"

#include "link/Failure.h"
#include "link/Notifications.h"

#include <utility>

namespace klx {

// For example, a PortOpen failure exits with its own code number; any code not listed here exits
// with kExitStatusUnexpected.
int32_t ExitStatusForFailure(FailureCode failure) {
    switch (failure) {
    case FailureCode::PortOpen:
    case FailureCode::PortIo:
    case FailureCode::Cancelled:
    case FailureCode::Communication:
    case FailureCode::NoUpdate:
    case FailureCode::LastLine:
    case FailureCode::Conversion:
    case FailureCode::Programming:
    case FailureCode::ClassAfterRestart:
    case FailureCode::BootloaderAnswer:
    case FailureCode::NoMatch:
    case FailureCode::Format:
    case FailureCode::ReadInfoOnly:
        return ToInt(failure);
    default:
        // Never 0: an unexpected fault must not read as success.
        return kExitStatusUnexpected;
    }
}

RunController::RunController(RunControllerSetup setup) : setup_(std::move(setup)) {}

RunController::~RunController() {
    // Stop is requested before the join, so a running update ends instead of blocking the
    // destructor.
    thread_.RequestStop();
    thread_.Join();
}

const Catalogue& RunController::CurrentCatalogue() const {
    // Before any Start, or with a null catalogue, lookups go to one shared default-constructed
    // Catalogue.
    static const Catalogue kBuiltInOnly;
    return catalogue_ ? *catalogue_ : kBuiltInOnly;
}

void RunController::Start(const std::string& port, const UpdateSettings& settings,
                          std::shared_ptr<const Catalogue> catalogue, bool cancelled) {
    port_ = port;
    settings_ = settings;
    catalogue_ = std::move(catalogue);
    repeats_ = 0;
    cancelRequested_ = cancelled;
    // With the loaded file the slot is fixed at 0 from the start; otherwise it stays kNoSlot until
    // the run chooses one.
    chosenSlot_ = settings.useLoadedFile ? 0 : kNoSlot;
    findings_.Reset();
    Launch(cancelled);
}

void RunController::Repeat(const UpdateSettings& settings) {
    settings_ = settings;
    // A Cancel carries into this repeat only after a communication restart, or when the setup
    // holds Cancel for all repeats. For example, in the window a Cancel before a
    // programming-failure repeat is dropped.
    const bool carryCancel = pending_ == Next::RepeatAfterPause || setup_.cancelHoldsForRepeats;
    if (!carryCancel)
        cancelRequested_ = false;
    Launch(cancelRequested_);
}

void RunController::Launch(bool cancelled) {
    pending_ = Next::None;
    busy_ = true;
    UpdateRunContext context{port_, settings_, catalogue_, setup_.sink, setup_.env};
    try {
        thread_.Start(
            [context = std::move(context), slot = &chosenSlot_, findings = &findings_](
                std::stop_token stop) { RunUpdate(context, std::move(stop), slot, findings); },
            cancelled);
    } catch (...) {
        // No thread, no run: the front end still has to learn that the run is over.
        if (setup_.sink)
            setup_.sink->Post(NotifyCode::Failure, 0);
    }
}

void RunController::Cancel() {
    cancelRequested_ = true;
    thread_.RequestStop();
}

bool RunController::CancelAndWait(std::chrono::milliseconds timeout) {
    Cancel();
    // The front end stops waiting at once: busy_ is cleared and any due repeat is dropped, even
    // when the thread outlives the timeout.
    pending_ = Next::None;
    busy_ = false;
    if (!thread_.WaitFor(timeout))
        return false;
    thread_.Join();
    return true;
}

RunController::Step RunController::Handle(const Notification& n, const std::string& portText) {
    Step step;
    step.shown =
        DescribeNotification(n.code, n.value, portText, CurrentCatalogue(), chosenSlot_.load());
    // An unknown code decides nothing, and next stays None.
    if (!step.shown.known)
        return step;

    // Repeats follow from the codes themselves, whatever the texts say about them.
    const bool communicationRepeat = n.code == NotifyCode::CommRestart;
    const bool programmingRepeat =
        n.code == NotifyCode::Failure && FailureOf(n) == FailureCode::Programming;
    if (n.code == NotifyCode::Success) {
        step.next = Next::Finished;
        step.exitStatus = 0;
    } else if (n.code == NotifyCode::Failure && !programmingRepeat) {
        step.next = Next::Finished;
        step.exitStatus = ExitStatusForFailure(FailureOf(n));
    } else if (communicationRepeat || programmingRepeat) {
        // A negative bound never ends repeats. With maxRepeats 3, the fourth repeat due instead
        // finishes with the Communication or Programming code as exit status.
        if (setup_.maxRepeats >= 0 && repeats_ >= setup_.maxRepeats) {
            step.next = Next::Finished;
            step.repeatsExhausted = true;
            step.exitStatus =
                ToInt(communicationRepeat ? FailureCode::Communication : FailureCode::Programming);
        } else {
            ++repeats_;
            step.next = communicationRepeat ? Next::RepeatAfterPause : Next::RepeatNow;
            pending_ = step.next;
        }
    }
    if (step.next == Next::Finished) {
        busy_ = false;
        step.logger = findings_.logger.load();
        step.heardInLastRun = findings_.heardInLastRun.load();
        // A confirmation is made only on success, with a reported version of 0 or more and a
        // chosen slot. The image's version word puts versionHigh above versionLow, so 2 and 5 give
        // 0x0205.
        if (const int32_t version = findings_.confirmedVersion.load();
            step.exitStatus == 0 && version >= 0 && chosenSlot_.load() != kNoSlot) {
            const FirmwareHeader image = CurrentCatalogue().Header(chosenSlot_.load());
            step.confirmed = Step::Confirmation{
                image.loggerClass, static_cast<uint16_t>(version),
                static_cast<uint16_t>(image.versionHigh << 8 | image.versionLow)};
        }
        // A negative value means no image was refused.
        if (const int32_t value = findings_.refusedImageBootloader.load(); value >= 0) {
            step.refusedImageBootloader = static_cast<uint16_t>(value);
            step.refusedForClass = static_cast<uint16_t>(findings_.refusedForClass.load());
        }
    }
    return step;
}

} // namespace klx
