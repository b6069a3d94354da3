#pragma once
// One port's updates as a front end drives them: the port under the runs (with the operating
// system's reason of a port failure), the run controller, the RunRecord of what the update came
// to, the pause before a communication repeat as a deadline on the front end's clock, and the
// guard against a run that stops reporting. A lane shows nothing itself: it says what to show,
// as the value Handle returns and to its observer.
//
// It does not wait for anything either, so that any front end can drive it: LaneSet pumps many
// of them from one queue; a window hands it the notifications one at a time from its event
// queue and starts the repeat from a timer:
//
//     const LaneStep step = lane.Handle(n);            // render step.view
//     if (step.next == RunController::Next::RepeatNow) lane.StartRepeat();
//     if (step.next == RunController::Next::RepeatAfterPause)
//         timer.start(lane.RepeatPauseLeftMs());       // then lane.StartRepeat()
//
// A lane is used from one thread (the front end's); its runs go on the controller's thread.

#include "app/ReasonPortOpener.h"
#include "app/RunController.h"
#include "app/RunPresenter.h"
#include "app/RunRecord.h"
#include "link/Clock.h"
#include "link/Port.h"
#include "link/Run.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace klx {

using PortOpenerMaker = std::function<std::unique_ptr<PortOpener>()>;

struct LaneSetup {
    std::string port;
    UpdateSettings update;
    // The images to choose from (the loaded file in slot 0 when update.useLoadedFile).
    std::shared_ptr<const Catalogue> catalogue;
    // The runs' environment. env.ports opens the ports of the runs when given (it must outlive
    // the lane); without it the lane makes its own opener with makePortOpener, or the system's
    // PortFactory.
    LinkEnvironment env;
    PortOpenerMaker makePortOpener;
    // Automatic repeats allowed; negative: no bound, as in the desktop window.
    int32_t maxRepeats = -1;
    // The command line holds a Cancel for every repeat; the window carries it only into the
    // repeat after a communication failure.
    bool cancelHoldsForRepeats = true;
    PresenterOptions::Hints hints = PresenterOptions::Hints::CommandLine;
    // The window forgets the reason of a port failure at every start, the repeats included;
    // the command line keeps the first for the end.
    bool forgetPortReasonAtEachRun = false;
};

// Who hears what a lane shows. The lane number is the one its LaneSet gave (0 for a lane of
// its own).
class LaneObserver {
public:
    virtual ~LaneObserver() = default;
    // A run starts on the lane's port (also a repeat).
    virtual void Starting([[maybe_unused]] size_t lane, [[maybe_unused]] const std::string& port) {}
    // What to show for one notification; comes before Notified.
    virtual void Show([[maybe_unused]] size_t lane, [[maybe_unused]] const Notification& n,
                      [[maybe_unused]] const StepView& view) {}
    // Every notification with the record as it then stands.
    virtual void Notified([[maybe_unused]] size_t lane, [[maybe_unused]] const Notification& n,
                          [[maybe_unused]] const RunRecord& record) {}
    // The run stopped reporting and the lane gave up on it; Finished follows.
    virtual void GaveUp([[maybe_unused]] size_t lane) {}
    // The end, with the operating system's reason of a port failure in the record.
    virtual void Finished(size_t lane, const RunRecord& record) = 0;
};

// What a front end does with one notification: show view, then follow next.
struct LaneStep {
    StepView view;
    RunController::Next next = RunController::Next::None;
    int32_t exitStatus = 0; // with Finished
};

// The parts of a lane that speak to its port: the port (made here when none is given), the
// wrapper that keeps the reason of a port failure, and the controller whose runs go through
// them. The one place where a lane's port is chosen.
struct LaneParts {
    std::unique_ptr<PortOpener> ownPorts;
    std::unique_ptr<ReasonPortOpener> reasonPorts;
    // Last, so that the run's thread is joined before the ports go away.
    std::unique_ptr<RunController> controller;
};
LaneParts MakeLaneParts(const LaneSetup& setup, std::shared_ptr<NotificationSink> sink);

class Lane {
public:
    // sink: where the lane's runs post; the front end hands each notification back to Handle.
    // clock: the front end's, for the repeat deadline and the silence guard.
    Lane(LaneSetup setup, std::shared_ptr<NotificationSink> sink, Clock& clock,
         LaneObserver* observer = nullptr, size_t number = 0);
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    // Starts a run on the lane's port; with cancelled it starts cancelled. A lane may be
    // started again once finished (the window's next Update), on another port or with other
    // settings and images.
    void Start(bool cancelled = false);
    void Start(const std::string& port, const UpdateSettings& settings,
               std::shared_ptr<const Catalogue> catalogue, bool cancelled = false);

    // One notification of the lane's runs. portText names the port in the texts (the port
    // the user sees chosen); by default the lane's port.
    LaneStep Handle(const Notification& n);
    LaneStep Handle(const Notification& n, const std::string& portText);

    // A repeat is due: at once, or its pause is over on the front end's clock.
    bool RepeatDue();
    // A repeat is waiting (due or not).
    bool RepeatPending() const { return repeatNow_ || repeatAtMs_.has_value(); }
    // What is left of the pause before the repeat; 0 when it is due or none is waiting.
    int64_t RepeatPauseLeftMs();
    // Starts the repeat that is waiting. With cancel the run is cancelled first (the command
    // line's Ctrl+C); settings: what the front end reads at every start.
    void StartRepeat(bool cancel = false);
    void StartRepeat(const UpdateSettings& settings, bool cancel = false);

    // Cancel: the run ends at its next exchange try or pause; a repeat still to come starts
    // cancelled when the lane's policy carries it.
    void Cancel() { parts_.controller->Cancel(); }
    // Cancels, forgets a repeat still to come and waits at most timeout for the run's thread.
    bool CancelAndWait(std::chrono::milliseconds timeout);

    // Nothing heard for limitMs while a run goes (not while a repeat waits).
    bool SilentFor(int64_t limitMs);
    // Gives up on a silent run: cancels it and ends the lane with an unexpected fault.
    void GiveUp();

    // A run is going or a repeat is waiting.
    bool Busy() const { return parts_.controller->Busy(); }
    bool Finished() const { return record_.finished; }
    const RunRecord& Record() const { return record_; }
    const RunController& Controller() const { return *parts_.controller; }
    const std::string& Port() const { return setup_.port; }
    size_t Number() const { return number_; }
    // Why the port could not be opened or used, in the operating system's words.
    std::optional<std::string> PortReason() const;

private:
    void Starting();
    void End();

    LaneSetup setup_;
    Clock& clock_;
    LaneObserver* observer_;
    size_t number_;
    PresenterOptions presenter_;
    RunRecord record_;
    std::chrono::steady_clock::time_point started_;
    int64_t lastHeardMs_ = 0;
    // When the pause before a communication repeat is over; nothing while none is due.
    std::optional<int64_t> repeatAtMs_;
    bool repeatNow_ = false;
    // Last, so that the run's thread is joined before the rest goes away.
    LaneParts parts_;
};

} // namespace klx
