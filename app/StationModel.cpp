#include "app/StationModel.h"

#include "app/FirmwareTrust.h"
#include "app/Questions.h"
#include "app/ReasonPortOpener.h"
#include "app/RunRecord.h"
#include "app/StationTexts.h"
#include "firmware/DeviceTables.h"
#include "link/Failure.h"
#include "link/Link.h"
#include "link/PortFactory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <thread>

namespace klx {

const char* SlotStateWord(SlotState state) {
    switch (state) {
    case SlotState::Empty:
        return "Empty";
    case SlotState::Present:
        return "Ready";
    case SlotState::WaitingForRetry:
        return "Waiting to retry";
    case SlotState::Updating:
        return "Updating";
    case SlotState::Passed:
        return "Passed";
    case SlotState::Failed:
        return "Failed";
    }
    return "?";
}

void DescribeStationImage(const Catalogue& catalogue, const UpdateSettings& update,
                          StationHeader& header) {
    if (!update.useLoadedFile) {
        header.image = "built-in images, chosen per logger";
        header.fingerprint.clear();
        header.fingerprintFull.clear();
        header.signature = SignatureText(std::nullopt);
        return;
    }
    const FirmwareHeader image = catalogue.Header(0);
    std::string version = ClassName(image.loggerClass) + " V" + ImageVersionText(image);
    if (!image.date.empty())
        version += " " + image.date;
    header.image = version;
    header.fingerprintFull = catalogue.Sha256(0);
    header.fingerprint.clear();
    for (size_t i = 0; i < 16 && i < header.fingerprintFull.size(); ++i) {
        if (i > 0 && i % 4 == 0)
            header.fingerprint += ' ';
        header.fingerprint += header.fingerprintFull[i];
    }
    header.signature = SignatureText(catalogue.Signature(0));
}

namespace {

// What the operator does with a logger whose result stands, and what clears its tile: a logger
// in a socket is unplugged, a network slot clears when its device server stops answering.
struct Advice {
    const char* passed;
    const char* failed; // still there
    const char* pulled; // failed, and gone since
    const char* gaveUp; // after kStationTries tries, still there
};
constexpr Advice kSocketAdvice = {
    "Unplug the logger.",
    "Unplug the logger and plug it in again.",
    "Plug the logger in again to update it once more.",
    "Unplug the logger and plug it in again.",
};
constexpr Advice kNetworkAdvice = {
    "Clears when its device server stops answering.",
    "Updated again once its device server has stopped answering and answers again.",
    "Updated again when its device server answers again.",
    "Updated again once its device server has stopped answering and answers again.",
};
const Advice& AdviceFor(const SlotTile& tile) {
    return tile.network ? kNetworkAdvice : kSocketAdvice;
}
// How often the rate per hour is worked out again while no result comes.
constexpr int64_t kRateRefreshMs = 60 * 1000;
constexpr int64_t kRateWindowMs = 3600 * 1000;

// A try that may be made again: the port or the logger was not ready, and nothing was written
// to its memory yet.
bool MayRetry(const RunRecord& r) {
    return !r.programmingStarted && (r.exitStatus == ToInt(FailureCode::PortOpen) ||
                                     r.exitStatus == ToInt(FailureCode::Communication));
}

// The ports of the labelled slots that are there, in the order of the slots: a port of the
// adapter's list, or one whose name exists (a by-path link exists only while its socket holds
// an adapter). A network port is there while it answers a probe; it is probed every
// kNetworkSlotProbeMs (one probe at a time), never while its update runs, and not until
// one period after that update has ended (a device server may still be letting the session go).
// A probe runs on a thread of its own, since a host that does not answer holds it for the
// transport's whole connect time-out; the station only takes the answers that are in, so its
// view, its other slots and a hang-up never wait for one.
class SlotPorts : public PortSource {
public:
    // probes: one for each network slot's port.
    SlotPorts(PortSource& adapter, const std::vector<StationSlot>& slots, Clock& clock,
              std::map<std::string, ReachabilityProbe*> probes,
              const std::map<std::string, size_t>& busy)
        : adapter_(adapter), slots_(slots), clock_(clock), probes_(std::move(probes)), busy_(busy) {
    }
    // The probes still out are told to stop before their threads are joined.
    ~SlotPorts() override { StopProbes(); }

    std::vector<std::string> Ports() override {
        const std::vector<std::string> listed = adapter_.Ports();
        std::vector<std::string> there;
        for (const StationSlot& slot : slots_)
            if (IsNetworkPortName(slot.port) ? Reached(slot.port) : IsThere(slot.port, listed))
                there.push_back(slot.port);
        return there;
    }

    // Whether a probe of the port is out: no update may open it until the answer is in.
    bool Probing(const std::string& port) const {
        const auto it = probed_.find(port);
        return it != probed_.end() && it->second.out != nullptr;
    }

    // The port's update has ended: its next probe waits a period from now. (Its probes wait
    // while it runs too, but an update may begin and end between two polls.)
    void UpdateEnded(const std::string& port) {
        const auto it = probed_.find(port);
        if (it != probed_.end())
            it->second.dueMs = clock_.NowMs() + kNetworkSlotProbeMs;
    }

    // Tells the probes still out to give up, and starts no new one.
    void StopProbes() {
        stopped_ = true;
        for (auto& [port, p] : probed_)
            if (p.out)
                p.out->thread.request_stop();
    }

private:
    // One probe on its way: its thread writes the answer, then sets done.
    struct Out {
        std::atomic<bool> done{false};
        bool reachable = false;
        std::jthread thread;
    };
    struct Probed {
        bool reachable = false;
        std::optional<int64_t> dueMs; // nothing: never probed
        std::unique_ptr<Out> out;
    };

    bool Reached(const std::string& port) {
        Probed& p = probed_[port];
        const int64_t now = clock_.NowMs();
        if (p.out) {
            if (!p.out->done.load(std::memory_order_acquire))
                return p.reachable;
            p.out->thread.join();
            p.reachable = p.out->reachable;
            p.out.reset();
            // An answer is acted on before the next probe goes out, so that an update it starts
            // never meets a probe of its own port.
            return p.reachable;
        }
        if (busy_.count(port) > 0) {
            // What it was when its update started stands until a period after the update.
            p.dueMs = now + kNetworkSlotProbeMs;
            return p.reachable;
        }
        if (!stopped_ && (!p.dueMs || now >= *p.dueMs)) {
            p.dueMs = now + kNetworkSlotProbeMs;
            p.out = std::make_unique<Out>();
            Out* out = p.out.get();
            ReachabilityProbe* probe = probes_.at(port);
            out->thread = std::jthread([out, probe, port](std::stop_token stop) {
                out->reachable = probe->Reachable(port, std::move(stop));
                out->done.store(true, std::memory_order_release);
            });
        }
        return p.reachable;
    }

    static bool IsThere(const std::string& port, const std::vector<std::string>& listed) {
        const bool bare = port.find('/') == std::string::npos;
        for (const std::string& name : listed)
            if (name == port || (bare && std::filesystem::path(name).filename() == port))
                return true;
        std::error_code ec;
        return !bare && std::filesystem::exists(port, ec);
    }

    PortSource& adapter_;
    const std::vector<StationSlot>& slots_;
    Clock& clock_;
    std::map<std::string, ReachabilityProbe*> probes_;
    const std::map<std::string, size_t>& busy_;
    std::map<std::string, Probed> probed_;
    bool stopped_ = false;
};

} // namespace

class StationModel::Impl : public LaneObserver {
public:
    Impl(StationModelSettings settings, PortSource& ports, Clock& clock, StationView& view)
        : settings_(std::move(settings)), clock_(clock), view_(view) {
        // The set-up refuses more; a model made without one shows no slot beyond the limit.
        if (settings_.slotList.size() > static_cast<size_t>(kMaxStationSlots))
            settings_.slotList.resize(kMaxStationSlots);
        for (const StationSlot& slot : settings_.slotList) {
            if (!IsNetworkPortName(slot.port) || probes_.count(slot.port) > 0)
                continue;
            if (settings_.probe) {
                probes_[slot.port] = settings_.probe;
                continue;
            }
            ownProbes_.push_back(std::make_unique<ConnectingProbe>());
            probes_[slot.port] = ownProbes_.back().get();
        }
        slotPorts_ = std::make_unique<SlotPorts>(ports, settings_.slotList, clock_, probes_, busy_);
        watcher_ = std::make_unique<PortWatcher>(
            settings_.slotList.empty() ? ports : static_cast<PortSource&>(*slotPorts_));
        if (!settings_.makeSink)
            queue_ = std::make_shared<LaneQueue>();
        for (const StationSlot& slot : settings_.slotList)
            AddSlot(slot.port, slot.name);
        if (settings_.catalogue)
            DescribeStationImage(*settings_.catalogue, settings_.update, header_);
        header_.logPath = settings_.log ? settings_.log->Path() : settings_.logPath;
        header_.logProblem = settings_.logProblem;
    }

    ~Impl() override {
        slotPorts_->StopProbes();
        for (auto& [number, lane] : lanes_)
            lane.lane->Cancel();
        // The lanes join their runs' threads as they go.
        lanes_.clear();
    }

    void Show() {
        for (size_t i = 0; i < slots_.size(); ++i)
            view_.SlotChanged(i, slots_[i].tile);
        header_.running = static_cast<int32_t>(Running());
        shownHeader_ = header_;
        view_.HeaderChanged(header_);
        shown_ = true;
    }

    bool Start() {
        if (closing_ || interrupted_ || !RunLogAgain())
            return false;
        if (settings_.confirmStart && !startAgreed_) {
            if (const auto question =
                    StationStartQuestion(settings_.update.format, settings_.userLevel))
                if (!view_.Ask(*question))
                    return false;
            startAgreed_ = true;
        }
        if (!firstStartMs_)
            firstStartMs_ = clock_.NowMs();
        header_.started = true;
        for (size_t i = 0; i < slots_.size(); ++i) {
            Slot& slot = slots_[i];
            if (slot.plugged && !slot.lane && !slot.dueMs && !slot.resultWhilePlugged)
                StartTry(i, 1);
        }
        HeaderChanged();
        return true;
    }

    void Stop() {
        header_.started = false;
        DropRetries();
        HeaderChanged();
    }

    void Tick() {
        const int64_t now = clock_.NowMs();
        for (auto& [number, entry] : lanes_) {
            Lane& lane = *entry.lane;
            if (lane.Finished())
                continue;
            if (interrupted_)
                lane.Cancel();
            if (lane.RepeatPending() && (interrupted_ || lane.RepeatDue()))
                lane.StartRepeat(interrupted_);
            else if (!lane.RepeatPending() && lane.SilentFor(runSilenceLimitMs_))
                lane.GiveUp();
        }
        TakeEnded();
        if (!closing_ && now >= nextPollMs_) {
            nextPollMs_ = now + settings_.pollMs;
            Poll();
        }
        for (size_t i = 0; i < slots_.size(); ++i) {
            Slot& slot = slots_[i];
            if (slot.heldCheckMs && *slot.heldCheckMs <= now && !slot.lane && Accepting()) {
                if (PortFree(slot.port)) {
                    StartTry(i, slot.tryNumber);
                    HeaderChanged();
                } else {
                    slot.heldCheckMs = now + kStationRetryPauseMs;
                }
                continue;
            }
            if (!slot.dueMs)
                continue;
            if (*slot.dueMs <= clock_.NowMs() && Accepting() && !slotPorts_->Probing(slot.port)) {
                slot.dueMs.reset();
                slot.last.reset();
                ++header_.tally.retried;
                StartTry(i, slot.tryNumber);
                HeaderChanged();
                continue;
            }
            const int32_t seconds = SecondsLeft(*slot.dueMs);
            if (seconds != slot.tile.retryInSeconds) {
                slot.tile.retryInSeconds = seconds;
                TileChanged(i);
            }
        }
        if (firstStartMs_ && now - rateAtMs_ >= kRateRefreshMs)
            RefreshRate();
        if (closing_ && !closeAnnounced_ && Running() == 0) {
            closeAnnounced_ = true;
            view_.MayCloseNow();
        }
    }

    void OnNotification(size_t number, const Notification& n) {
        const auto it = lanes_.find(number);
        if (it == lanes_.end() || it->second.lane->Finished())
            return;
        Lane& lane = *it->second.lane;
        const LaneStep step = lane.Handle(n);
        if (step.next == RunController::Next::RepeatNow)
            lane.StartRepeat(interrupted_);
        TakeEnded();
    }

    void Pump(int32_t waitMs) {
        Tick();
        int64_t wait = waitMs;
        for (auto& [number, entry] : lanes_)
            if (!entry.lane->Finished() && entry.lane->RepeatPending())
                wait = std::min(wait, entry.lane->RepeatPauseLeftMs());
        if (!queue_)
            return;
        // Everything that has arrived, waiting at most once.
        auto item = queue_->WaitPop(std::chrono::milliseconds(std::max<int64_t>(wait, 0)));
        while (item) {
            OnNotification(item->lane, item->notification);
            item = queue_->TryPop();
        }
    }

    bool MayClose() {
        if (Running() == 0) {
            Finish();
            return true;
        }
        if (closing_)
            return false;
        if (view_.Ask(StationCloseQuestion(Running())))
            Finish();
        return false;
    }

    void Finish() {
        if (closing_)
            return;
        closing_ = true;
        header_.closing = true;
        slotPorts_->StopProbes();
        DropRetries();
        HeaderChanged();
        // Nothing may be running: the view hears at the next tick.
    }

    void Interrupt() {
        interrupted_ = true;
        for (auto& [number, entry] : lanes_)
            if (!entry.lane->Finished())
                entry.lane->Cancel();
        Finish();
    }

    bool Done() const { return closing_ && Running() == 0; }

    size_t Running() const {
        size_t running = 0;
        for (const auto& [number, entry] : lanes_)
            running += entry.lane->Finished() ? 0 : 1;
        return running;
    }

    const std::vector<SlotTile>& Tiles() const { return tiles_; }
    SlotName NameOf(size_t slot) const { return SlotNameOf(slots_.at(slot).port); }
    const StationHeader& Header() const { return header_; }

    // LaneObserver
    void Starting(size_t lane, const std::string& port) override { view_.RunStarting(lane, port); }
    void GaveUp(size_t lane) override { view_.RunGaveUp(lane); }
    void Show(size_t lane, const Notification& n, const StepView& view) override {
        view_.Show(lane, n, view);
        const auto it = lanes_.find(lane);
        if (it != lanes_.end() && view.loggerRemark)
            it->second.loggerRemark = *view.loggerRemark;
    }
    void Notified(size_t lane, const Notification& n, const RunRecord& record) override {
        view_.Notified(lane, n, record);
        const auto it = lanes_.find(lane);
        if (it == lanes_.end())
            return;
        Slot& slot = slots_[it->second.slot];
        if (slot.tile.state != SlotState::Updating)
            return;
        if (slot.tile.percent != record.percent || slot.tile.step != record.state) {
            slot.tile.percent = record.percent;
            slot.tile.step = record.state;
            TileChanged(it->second.slot);
        }
    }
    void Finished(size_t lane, const RunRecord& record) override {
        ended_.push_back({lane, record});
    }

    int32_t runSilenceLimitMs_ = 10 * 60 * 1000;

private:
    struct Ended {
        size_t lane;
        RunRecord record;
    };

    struct Slot {
        std::string port;
        SlotTile tile;
        bool plugged = false;
        // The lane of the try going.
        std::optional<size_t> lane;
        // Came back while its run was still going: gets an update of its own.
        bool pluggedAgain = false;
        // Its logger got its result while plugged in: not again until it has gone.
        bool resultWhilePlugged = false;
        // The try going or to come.
        int32_t tryNumber = 1;
        // While a further try waits: when it is due, and the result of the one before, which
        // becomes the logger's should it not be made.
        std::optional<int64_t> dueMs;
        std::optional<Ended> last;
        // Another program holds the port: when to look whether it is free again.
        std::optional<int64_t> heldCheckMs;
        SlotName name; // as it was when its run started
    };

    struct LaneEntry {
        std::unique_ptr<Lane> lane;
        size_t slot = 0;
        std::string loggerRemark;
    };

    bool Accepting() const {
        return header_.started && !closing_ && !interrupted_ && header_.logProblem.empty();
    }

    int32_t SecondsLeft(int64_t dueMs) const {
        const int64_t left = std::max<int64_t>(dueMs - clock_.NowMs(), 0);
        return static_cast<int32_t>((left + 999) / 1000);
    }

    SlotName SlotNameOf(const std::string& port) const {
        SlotName name;
        for (const StationSlot& s : settings_.slotList)
            if (s.port == port)
                name.name = s.name;
        // A network port sits nowhere on this machine.
        if (settings_.positions && !IsNetworkPortName(port))
            name.position = settings_.positions->PositionOf(port);
        return name;
    }

    size_t AddSlot(const std::string& port, const std::string& label) {
        Slot slot;
        slot.port = port;
        slot.tile.port = port;
        slot.tile.network = IsNetworkPortName(port);
        if (settings_.positions && !slot.tile.network)
            slot.tile.position = settings_.positions->PositionOf(port).value_or("");
        if (!label.empty())
            slot.tile.name = label;
        else if (!slot.tile.position.empty() && slot.tile.position != port)
            slot.tile.name = port + " (" + StationPositionText(slot.tile.position) + ")";
        else
            slot.tile.name = port;
        slot.tile.word = SlotStateWord(SlotState::Empty);
        slots_.push_back(std::move(slot));
        tiles_.push_back(slots_.back().tile);
        index_[port] = slots_.size() - 1;
        if (shown_)
            view_.SlotChanged(slots_.size() - 1, slots_.back().tile);
        return slots_.size() - 1;
    }

    void SetState(size_t index, SlotState state) {
        SlotTile& tile = slots_[index].tile;
        tile.state = state;
        tile.word = SlotStateWord(state);
    }

    void TileChanged(size_t index) {
        if (tiles_[index] == slots_[index].tile)
            return;
        tiles_[index] = slots_[index].tile;
        if (shown_)
            view_.SlotChanged(index, tiles_[index]);
    }

    void HeaderChanged() {
        header_.running = static_cast<int32_t>(Running());
        if (shown_ && !(header_ == shownHeader_)) {
            shownHeader_ = header_;
            view_.HeaderChanged(header_);
        }
    }

    // The loggers finished in the hour up to now: what the bench does at present. A rate
    // extrapolated from the time since Start would read thousands per hour after the first
    // minute.
    void RefreshRate() {
        const int64_t now = clock_.NowMs();
        rateAtMs_ = now;
        const int32_t done = header_.tally.updated + header_.tally.failed;
        for (; countedDone_ < done; ++countedDone_)
            finishedAtMs_.push_back(now);
        while (!finishedAtMs_.empty() && now - finishedAtMs_.front() >= kRateWindowMs)
            finishedAtMs_.pop_front();
        header_.tally.perHour = static_cast<double>(finishedAtMs_.size());
        HeaderChanged();
    }

    void Poll() {
        const PortChanges changes = watcher_->Poll();
        for (const std::string& port : changes.disappeared) {
            const auto it = index_.find(port);
            if (it == index_.end())
                continue;
            const size_t i = it->second;
            Slot& slot = slots_[i];
            slot.plugged = false;
            slot.pluggedAgain = false;
            slot.resultWhilePlugged = false;
            // A try that waited is not made: the try before is the logger's result, shown
            // until the next logger comes.
            const bool waited = slot.dueMs.has_value();
            DropRetry(i);
            slot.heldCheckMs.reset();
            if (!slot.lane && !waited && slot.tile.state == SlotState::Failed) {
                // A failure stays in sight: the operator holds a logger that is not updated.
                MarkPulled(i);
            } else if (!slot.lane && !waited) {
                // Unplugging clears the tile.
                const std::string name = slot.tile.name;
                const std::string position = slot.tile.position;
                slot.tile = SlotTile();
                slot.tile.name = name;
                slot.tile.port = slot.port;
                slot.tile.position = position;
                slot.tile.network = IsNetworkPortName(slot.port);
                SetState(i, SlotState::Empty);
                TileChanged(i);
            }
        }
        for (const std::string& port : changes.appeared) {
            auto it = index_.find(port);
            // A port beyond the station's tiles is left alone: it would be updated unseen.
            if (it == index_.end() && slots_.size() >= static_cast<size_t>(kMaxStationSlots))
                continue;
            const size_t i = it != index_.end() ? it->second : AddSlot(port, "");
            Slot& slot = slots_[i];
            slot.plugged = true;
            if (slot.lane) {
                slot.pluggedAgain = true;
                continue;
            }
            if (Accepting()) {
                StartTry(i, 1);
            } else {
                ClearOutcome(slot.tile);
                slot.tile.tryNumber = 0;
                SetState(i, SlotState::Present);
                TileChanged(i);
            }
        }
    }

    void StartTry(size_t index, int32_t tryNumber) {
        Slot& slot = slots_[index];
        const size_t number = nextLane_++;
        LaneSetup setup;
        setup.port = slot.port;
        setup.update = settings_.update;
        setup.catalogue = settings_.catalogue;
        setup.env = LinkEnvironment{nullptr, &clock_, nullptr};
        setup.makePortOpener = settings_.makePortOpener;
        setup.maxRepeats = settings_.maxRestarts;
        setup.hints = settings_.hints;
        slot.name = SlotNameOf(slot.port);
        slot.tryNumber = tryNumber;
        slot.lane = number;
        slot.resultWhilePlugged = false;
        slot.tile.tryNumber = tryNumber;
        ClearOutcome(slot.tile);
        slot.heldCheckMs.reset();
        SetState(index, SlotState::Updating);
        if (settings_.log)
            settings_.log->Started(number);
        view_.Starting(index, number, tryNumber);
        std::shared_ptr<NotificationSink> sink =
            settings_.makeSink ? settings_.makeSink(number) : MakeLaneSink(queue_, number);
        LaneEntry entry;
        entry.slot = index;
        entry.lane = std::make_unique<Lane>(setup, std::move(sink), clock_, this, number);
        Lane& lane = *entry.lane;
        // In the map before it starts: its run may report at once.
        lanes_.emplace(number, std::move(entry));
        busy_[slot.port] = number;
        lane.Start(interrupted_);
        TileChanged(index);
        HeaderChanged();
    }

    // A try that waits is not made: the result of the one before is the logger's.
    void DropRetry(size_t index) {
        Slot& slot = slots_[index];
        if (!slot.dueMs)
            return;
        Ended last = *slot.last;
        slot.dueMs.reset();
        slot.last.reset();
        Result(index, last.lane, last.record, false, "");
    }

    void DropRetries() {
        for (size_t i = 0; i < slots_.size(); ++i)
            DropRetry(i);
    }

    // The runs that ended since the last look, in the order they ended.
    void TakeEnded() {
        // Most notifications end nothing: the header stays as it is.
        if (ended_.empty())
            return;
        while (!ended_.empty()) {
            std::vector<Ended> ended;
            ended.swap(ended_);
            for (Ended& e : ended)
                End(e);
        }
        HeaderChanged();
        if (closing_ && !closeAnnounced_ && Running() == 0) {
            closeAnnounced_ = true;
            view_.MayCloseNow();
        }
    }

    void End(Ended& ended) {
        const auto it = lanes_.find(ended.lane);
        if (it == lanes_.end())
            return;
        const size_t index = it->second.slot;
        const std::string remark = it->second.loggerRemark;
        lanes_.erase(it);
        Slot& slot = slots_[index];
        busy_.erase(slot.port);
        slotPorts_->UpdateEnded(slot.port);
        slot.lane.reset();
        ended.record.slot = slot.name;
        const bool swapped = slot.pluggedAgain;
        slot.pluggedAgain = false;
        const bool present = watcher_->IsPresent(slot.port);
        const bool stays = Accepting() && !swapped && present;
        if (ended.record.portHeld && !swapped) {
            Held(index, ended.lane);
            return;
        }
        if (stays && MayRetry(ended.record) && slot.tryNumber < kStationTries) {
            ++slot.tryNumber;
            slot.dueMs = clock_.NowMs() + kStationRetryPauseMs;
            slot.last = ended;
            slot.tile.tryNumber = slot.tryNumber;
            slot.tile.retryInSeconds = SecondsLeft(*slot.dueMs);
            slot.tile.exitStatus = ended.record.exitStatus;
            slot.tile.finalText = FinalText(ended.record);
            slot.tile.remark = ended.record.reason;
            slot.tile.advice.clear();
            SetState(index, SlotState::WaitingForRetry);
            TileChanged(index);
            view_.Retrying(index, ended.lane, ended.record, slot.tryNumber, *slot.dueMs);
            return;
        }
        Result(index, ended.lane, ended.record, stays && MayRetry(ended.record), remark);
        if (swapped && present) {
            // The logger there now is another one: it gets an update of its own, now or at the
            // next Start.
            slot.resultWhilePlugged = false;
            slot.tile.clearsWhenGone = false;
            slot.tile.pulled = false;
            if (Accepting())
                StartTry(index, 1);
            else
                TileChanged(index);
        }
    }

    static std::string FinalText(const RunRecord& r) {
        return std::to_string(r.exitStatus) + " " + r.text;
    }

    void Result(size_t index, size_t lane, const RunRecord& record, bool gaveUp,
                const std::string& loggerRemark) {
        // The line of the record goes first: a production line without its record stops here.
        if (settings_.log) {
            if (const std::error_code error = settings_.log->Finished(lane, record)) {
                const std::string text =
                    RunLogErrorText(settings_.log->Path(), error) +
                    "; no further logger is started, the updates going are finished";
                header_.tally.logFailed = true;
                // Stopped: Start is what tries the log again.
                header_.started = false;
                if (header_.logProblem.empty())
                    header_.logProblem = text;
                view_.LogFailed(text);
            }
            if (std::string notice = settings_.log->TakeNotice(); !notice.empty()) {
                header_.logNotice = notice;
                view_.LogReopened(notice);
            }
        }
        StationTally& tally = header_.tally;
        const bool failed =
            record.exitStatus != 0 && record.exitStatus != ToInt(FailureCode::Cancelled);
        if (record.exitStatus == 0) {
            ++tally.updated;
        } else if (record.exitStatus == ToInt(FailureCode::Cancelled)) {
            ++tally.cancelled;
        } else {
            ++tally.failed;
            if (tally.firstFailure == 0)
                tally.firstFailure = record.exitStatus;
        }
        view_.Result(index, lane, record, gaveUp);

        Slot& slot = slots_[index];
        const bool present = slot.plugged && watcher_->IsPresent(slot.port);
        slot.resultWhilePlugged = present;
        slot.tile.exitStatus = record.exitStatus;
        slot.tile.finalText = FinalText(record);
        slot.tile.step.clear();
        slot.tile.retryInSeconds = 0;
        slot.tile.clearsWhenGone = present;
        slot.tile.pulled = false;
        std::string remark = record.reason;
        if (!loggerRemark.empty())
            remark = remark.empty() ? loggerRemark : remark + "; " + loggerRemark;
        slot.tile.remark = remark;
        const Advice& advice = AdviceFor(slot.tile);
        if (record.exitStatus == 0) {
            SetState(index, SlotState::Passed);
            slot.tile.percent = 100;
            slot.tile.advice = present ? advice.passed : "";
        } else {
            SetState(index, SlotState::Failed);
            if (gaveUp)
                slot.tile.advice = std::string("Tried ") + std::to_string(kStationTries) +
                                   " times. " + advice.gaveUp;
            else
                slot.tile.advice = present ? advice.failed : advice.pulled;
            // Its logger went during the update (an unplug shows as the port vanishing or as
            // an I/O error, in either order).
            slot.tile.pulled = !present;
        }
        TileChanged(index);
        if (failed)
            view_.LoggerFailed(index);
        if (firstStartMs_)
            RefreshRate();
        if (!header_.logProblem.empty())
            DropRetries();
        HeaderChanged();
    }

    // What a tile says of a try: its progress and its outcome, cleared before the next.
    static void ClearOutcome(SlotTile& tile) {
        tile.step.clear();
        tile.percent = 0;
        tile.retryInSeconds = 0;
        tile.exitStatus = 0;
        tile.finalText.clear();
        tile.remark.clear();
        tile.advice.clear();
        tile.clearsWhenGone = false;
        tile.pulled = false;
        tile.held = false;
    }

    // The try found the port held by another program: nothing reached a logger, so nothing is
    // counted, logged or retried against one. The tile says so, and the try is made once the
    // port is free (Tick looks every retry pause; Start looks at once).
    void Held(size_t index, size_t lane) {
        Slot& slot = slots_[index];
        ClearOutcome(slot.tile);
        if (!watcher_->IsPresent(slot.port)) {
            SetState(index, SlotState::Empty);
            TileChanged(index);
            return;
        }
        slot.tile.held = true;
        slot.heldCheckMs = clock_.NowMs() + kStationRetryPauseMs;
        SetState(index, SlotState::Present);
        TileChanged(index);
        view_.PortHeld(index, lane);
    }

    // Whether the port can be had: opened and closed at once, nothing written. Any answer but
    // "busy" lets the try go, which then reports what it finds.
    bool PortFree(const std::string& port) {
        std::unique_ptr<PortOpener> opener =
            settings_.makePortOpener ? settings_.makePortOpener() : std::make_unique<PortFactory>();
        std::error_code why;
        std::unique_ptr<Port> open = opener->Open(port, kBaudRate, {}, why);
        return open != nullptr || !MeansPortHeld(why);
    }

    // The failed tile's logger has gone: the failure stays in sight, marked, until a logger is
    // plugged into the slot again.
    void MarkPulled(size_t index) {
        SlotTile& tile = slots_[index].tile;
        tile.pulled = true;
        tile.clearsWhenGone = false;
        tile.advice = AdviceFor(tile).pulled;
        TileChanged(index);
    }

    // Start with a run log problem: the log is opened again (a mended folder unblocks the
    // station); a log that could not take a line is tried with the next one. False while the
    // problem stays.
    bool RunLogAgain() {
        if (header_.logProblem.empty())
            return true;
        if (settings_.openLog) {
            std::string problem;
            RunLog* log = settings_.openLog(problem);
            if (log == nullptr) {
                header_.logProblem = problem;
                HeaderChanged();
                return false;
            }
            settings_.log = log;
            header_.logPath = log->Path();
        } else if (settings_.log == nullptr) {
            return false;
        }
        header_.logProblem.clear();
        return true;
    }

    StationModelSettings settings_;
    Clock& clock_;
    StationView& view_;
    std::vector<std::unique_ptr<ReachabilityProbe>> ownProbes_;
    std::map<std::string, ReachabilityProbe*> probes_;
    std::map<std::string, size_t> busy_; // port -> lane
    std::unique_ptr<SlotPorts> slotPorts_;
    std::unique_ptr<PortWatcher> watcher_;
    std::shared_ptr<LaneQueue> queue_;
    std::vector<Slot> slots_;
    std::vector<SlotTile> tiles_; // as the view was last told
    std::map<std::string, size_t> index_;
    std::map<size_t, LaneEntry> lanes_;
    std::vector<Ended> ended_;
    size_t nextLane_ = 0;
    StationHeader header_;
    StationHeader shownHeader_;
    bool shown_ = false;
    bool closing_ = false;
    bool closeAnnounced_ = false;
    bool interrupted_ = false;
    bool startAgreed_ = false;
    int64_t nextPollMs_ = 0;
    std::optional<int64_t> firstStartMs_;
    int64_t rateAtMs_ = 0;
    // When each logger counted in the rate finished, oldest first.
    std::deque<int64_t> finishedAtMs_;
    int32_t countedDone_ = 0;
};

StationModel::StationModel(StationModelSettings settings, PortSource& ports, Clock& clock,
                           StationView& view)
    : impl_(std::make_unique<Impl>(std::move(settings), ports, clock, view)) {}

StationModel::~StationModel() = default;

void StationModel::Show() {
    impl_->Show();
}
bool StationModel::Start() {
    return impl_->Start();
}
void StationModel::Stop() {
    impl_->Stop();
}
void StationModel::Tick() {
    impl_->Tick();
}
void StationModel::OnNotification(size_t lane, const Notification& n) {
    impl_->OnNotification(lane, n);
}
void StationModel::Pump(int32_t waitMs) {
    impl_->Pump(waitMs);
}
bool StationModel::MayClose() {
    return impl_->MayClose();
}
void StationModel::Finish() {
    impl_->Finish();
}
void StationModel::Interrupt() {
    impl_->Interrupt();
}
bool StationModel::Done() const {
    return impl_->Done();
}
size_t StationModel::Running() const {
    return impl_->Running();
}
const std::vector<SlotTile>& StationModel::Tiles() const {
    return impl_->Tiles();
}
const StationHeader& StationModel::Header() const {
    return impl_->Header();
}
SlotName StationModel::NameOf(size_t slot) const {
    return impl_->NameOf(slot);
}

} // namespace klx
