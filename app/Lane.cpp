/*
 * Builds and drives one port's lane. MakeLaneParts chooses the port opener, wraps it so port
 * failures keep their reason, and builds the controller over it. Start resets the record and the
 * timers before the controller starts. Each Handle updates the record, builds the view and arms
 * any repeat. End stamps the duration and the port reason when a run finishes or is given up. The
 * front end waits for repeats itself, asking RepeatDue and then calling StartRepeat.
 */
#include "app/Lane.h"

#include "app/FirmwareTrust.h"
#include "link/Failure.h"
#include "link/PortFactory.h"

#include <algorithm>
#include <utility>

namespace klx {

LaneParts MakeLaneParts(const LaneSetup& setup, std::shared_ptr<NotificationSink> sink) {
    LaneParts parts;
    // A given opener is used but not owned; otherwise each lane makes one of its own.
    PortOpener* ports = setup.env.ports;
    if (!ports) {
        // An opener of its own for every lane: nothing of one run's port is shared with another.
        parts.ownPorts =
            setup.makePortOpener ? setup.makePortOpener() : std::make_unique<PortFactory>();
        ports = parts.ownPorts.get();
    }
    // The wrapper is always added, so PortReason works whichever opener lies under it.
    parts.reasonPorts = std::make_unique<ReasonPortOpener>(*ports);
    // The controller gets a copy of env with the wrapper as its ports; setup is left unchanged.
    LinkEnvironment env = setup.env;
    env.ports = parts.reasonPorts.get();
    parts.controller = std::make_unique<RunController>(
        RunControllerSetup{std::move(sink), env, setup.maxRepeats, setup.cancelHoldsForRepeats});
    return parts;
}

Lane::Lane(LaneSetup setup, std::shared_ptr<NotificationSink> sink, Clock& clock,
           LaneObserver* observer, size_t number)
    : setup_(std::move(setup)), clock_(clock), observer_(observer),
      number_(number), presenter_{setup_.hints, setup_.maxRepeats, setup_.port},
      record_(setup_.port), parts_(MakeLaneParts(setup_, std::move(sink))) {}

void Lane::Start(bool cancelled) {
    Start(setup_.port, setup_.update, setup_.catalogue, cancelled);
}

void Lane::Start(const std::string& port, const UpdateSettings& settings,
                 std::shared_ptr<const Catalogue> catalogue, bool cancelled) {
    // The new port, settings and images are stored so that Start(bool), Handle and PortReason use
    // them later.
    setup_.port = port;
    setup_.update = settings;
    setup_.catalogue = catalogue;
    // The record, start time, silence clock and any pending repeat are reset before the controller
    // starts, so no state from a previous run remains.
    record_ = RunRecord(port);
    started_ = std::chrono::steady_clock::now();
    lastHeardMs_ = clock_.NowMs();
    repeatAtMs_.reset();
    repeatNow_ = false;
    Starting();
    parts_.controller->Start(port, settings, std::move(catalogue), cancelled);
}

void Lane::Starting() {
    // Without this option the first port failure reason is kept through all repeats, to be
    // reported at the end.
    if (setup_.forgetPortReasonAtEachRun)
        parts_.reasonPorts->Forget();
    if (observer_)
        observer_->Starting(number_, setup_.port);
}

LaneStep Lane::Handle(const Notification& n) {
    return Handle(n, setup_.port);
}

LaneStep Lane::Handle(const Notification& n, const std::string& portText) {
    lastHeardMs_ = clock_.NowMs();
    RunController& controller = *parts_.controller;
    const RunController::Step step = controller.Handle(n, portText);
    record_.Take(n, step, controller);
    LaneStep out{PresentStep(n, step, controller.Repeats(), presenter_), step.next,
                 step.exitStatus};
    // The image report is added only at the start of programming, and only when the image is
    // known.
    if (n.code == NotifyCode::ProgrammingStart && out.view.shown.known)
        out.view.imageReport =
            ImageReportText(controller.CurrentCatalogue(), controller.ChosenSlot());
    switch (step.next) {
    case RunController::Next::None:
    case RunController::Next::Finished:
        break;
    case RunController::Next::RepeatAfterPause:
        // The deadline is on the front end's clock: now plus kCommRestartWaitMs.
        repeatAtMs_ = clock_.NowMs() + kCommRestartWaitMs;
        break;
    case RunController::Next::RepeatNow:
        repeatNow_ = true;
        break;
    }
    // The observer gets Show before Notified, and both before Finished from End.
    if (observer_) {
        observer_->Show(number_, n, out.view);
        observer_->Notified(number_, n, record_);
    }
    if (step.next == RunController::Next::Finished)
        End();
    return out;
}

bool Lane::RepeatDue() {
    return repeatNow_ || (repeatAtMs_ && *repeatAtMs_ <= clock_.NowMs());
}

int64_t Lane::RepeatPauseLeftMs() {
    if (repeatNow_ || !repeatAtMs_)
        return 0;
    // Once the deadline has passed the result is 0, never negative.
    return std::max<int64_t>(*repeatAtMs_ - clock_.NowMs(), 0);
}

void Lane::StartRepeat(bool cancel) {
    StartRepeat(parts_.controller->Settings(), cancel);
}

void Lane::StartRepeat(const UpdateSettings& settings, bool cancel) {
    // The pending repeat is cleared first, so RepeatDue turns false and the silence guard counts
    // again.
    repeatAtMs_.reset();
    repeatNow_ = false;
    // The repeat's silence counts from its start, not from the pause before it.
    lastHeardMs_ = clock_.NowMs();
    Starting();
    // Cancelling before Repeat makes the repeat start cancelled (the command line's Ctrl+C).
    if (cancel)
        parts_.controller->Cancel();
    parts_.controller->Repeat(settings);
}

bool Lane::CancelAndWait(std::chrono::milliseconds timeout) {
    repeatAtMs_.reset();
    repeatNow_ = false;
    return parts_.controller->CancelAndWait(timeout);
}

bool Lane::SilentFor(int64_t limitMs) {
    // Example: with limitMs 30000, last heard at 1000 and now 31000, the result is true. It is
    // never true after the record is finished or while a repeat waits.
    return !record_.finished && !RepeatPending() && clock_.NowMs() - lastHeardMs_ >= limitMs;
}

void Lane::GiveUp() {
    if (observer_)
        observer_->GaveUp(number_);
    parts_.controller->Cancel();
    // The record is finished with the unexpected-fault status before End, so Finished reports this
    // status.
    record_.Finish(kExitStatusUnexpected, "the run stopped reporting");
    End();
}

void Lane::End() {
    // The duration uses steady_clock from Start, not the front end's clock. StartRepeat does not
    // reset started_, so the time spent on repeats is included.
    record_.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    // The operating system's reason replaces the record's reason only for port open and port I/O
    // failures.
    if (record_.exitStatus == ToInt(FailureCode::PortOpen) ||
        record_.exitStatus == ToInt(FailureCode::PortIo))
        if (auto reason = PortReason())
            record_.reason = *reason;
    // portHeld is set only for an open failure whose error MeansPortHeld accepts.
    record_.portHeld = record_.exitStatus == ToInt(FailureCode::PortOpen) &&
                       MeansPortHeld(parts_.reasonPorts->OpenError());
    if (observer_)
        observer_->Finished(number_, record_);
}

std::optional<std::string> Lane::PortReason() const {
    return parts_.reasonPorts->Reason(setup_.port);
}

} // namespace klx
