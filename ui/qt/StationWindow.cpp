#include "ui/qt/StationWindow.h"

#include "app/InternalMode.h"
#include "app/Options.h"
#include "app/PortWatcher.h"
#include "app/StationTexts.h"
#include "ui/qt/StationEvents.h"
#include "ui/qt/StationGrid.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace klx {

namespace {

constexpr const char* kTitle = "KLX56 station";

QString ToQString(const std::string& text) {
    return QString::fromStdString(text);
}

TileTone ToneOf(SlotState state) {
    switch (state) {
    case SlotState::Empty:
        return TileTone::Empty;
    case SlotState::Present:
        return TileTone::Present;
    case SlotState::WaitingForRetry:
        return TileTone::Waiting;
    case SlotState::Updating:
        return TileTone::Working;
    case SlotState::Passed:
        return TileTone::Passed;
    case SlotState::Failed:
        return TileTone::Failed;
    }
    return TileTone::Empty;
}

// The name of a position without the folder it lives in: what tells the sockets apart.
std::string PositionName(const std::string& position) {
    const std::string name = std::filesystem::path(position).filename().string();
    return name.empty() ? position : name;
}

std::string Joined(const std::string& first, const std::string& second, const char* between) {
    if (first.empty())
        return second;
    if (second.empty())
        return first;
    return first + between + second;
}

} // namespace

TileContent TileContentOf(const SlotTile& t) {
    TileContent c;
    c.name = t.name;
    // A labelled slot says where its socket is; an unlabelled one is named by its port already.
    if (t.name.find(t.port) == std::string::npos) {
        c.place = t.port;
        if (!t.position.empty() && t.position != t.port)
            c.place += " (" + PositionName(t.position) + ")";
    }
    c.stateWord = t.word.empty() ? SlotStateWord(t.state) : t.word;
    c.tone = ToneOf(t.state);
    const std::string tries =
        "try " + std::to_string(t.tryNumber) + " of " + std::to_string(kStationTries);
    switch (t.state) {
    case SlotState::Updating:
        c.step = t.tryNumber > 1 ? t.step + " (" + tries + ")" : t.step;
        c.percent = std::clamp(t.percent, 0, 100);
        break;
    case SlotState::WaitingForRetry:
        c.step = "Next " + tries + " in " + std::to_string(t.retryInSeconds) + " s";
        break;
    default:
        break;
    }
    if (t.state == SlotState::Failed && t.exitStatus != 0)
        c.status = "Status " + std::to_string(t.exitStatus);
    if (t.state == SlotState::WaitingForRetry || t.state == SlotState::Passed ||
        t.state == SlotState::Failed) {
        c.text = SlotTileFinalText(t);
        // The status has a line of its own, which stays when the text finds no room.
        if (!c.status.empty() && c.text.starts_with(c.status + ": "))
            c.text.erase(0, c.status.size() + 2);
        if (t.state != SlotState::Passed || !t.remark.empty())
            c.text = Joined(c.text, t.remark, "\n");
    }
    c.advice = t.advice;
    c.spoken = SlotTileSpokenText(t);
    if (t.clearsWhenGone && c.advice.find("nplug") == std::string::npos)
        c.advice = Joined(c.advice, "Unplug to clear", "\n");
    return c;
}

HeaderContent HeaderContentOf(const StationHeader& h) {
    HeaderContent c;
    c.image = "Image: " + h.image;
    if (!h.fingerprint.empty())
        c.image += "  \u00b7  SHA-256 " + h.fingerprint;
    if (!h.signature.empty())
        c.image += "  \u00b7  " + h.signature;
    const StationTally& t = h.tally;
    char tally[160];
    std::snprintf(tally, sizeof tally,
                  "Passed %d  \u00b7  Failed %d  \u00b7  Retried %d  \u00b7  %.1f per hour",
                  t.updated, t.failed, t.retried, t.perHour);
    c.tally = tally;
    if (t.cancelled > 0)
        c.tally += "  \u00b7  Cancelled " + std::to_string(t.cancelled);
    c.log = "Run log: " + h.logPath;
    if (h.closing)
        c.status = h.running > 0 ? "Closing: the " + std::to_string(h.running) +
                                       (h.running == 1 ? " update going on finishes"
                                                       : " updates going on finish") +
                                       ", nothing new starts"
                                 : "Closing";
    else if (h.started)
        c.status = "Started: every logger plugged in is updated";
    else if (h.running > 0)
        c.status = "Stopped: the updates going on finish, nothing new starts";
    else
        c.status = "Stopped: press Start to update the loggers";
    c.problem = h.logProblem;
    c.startEnabled = !h.started && !h.closing && h.logProblem.empty() && !t.logFailed;
    c.stopEnabled = h.started && !h.closing;
    return c;
}

StationWindow::StationWindow(StationWindowSetup setup)
    : setup_(std::move(setup)), mailbox_(std::make_shared<StationMailbox>(this)) {
    setObjectName(QStringLiteral("stationWindow"));
    setWindowTitle(setup_.station.name.empty()
                       ? QString::fromLatin1(kTitle)
                       : QString::fromLatin1(kTitle) + QStringLiteral(" \u2014 ") +
                             ToQString(setup_.station.name));
    CreateControls();

    const StartupOptions options = ParseStartupOptions(IsInternalMode(), setup_.args);
    prepared_ = PrepareStation(setup_.station, options, refusal_);
    if (!prepared_) {
        header_->Show(HeaderContent{"", "", "", "Not started", refusal_, false, false});
        return;
    }
    StationModelSettings settings = prepared_->settings;
    settings.makePortOpener = setup_.makePortOpener;
    settings.makeSink = [mailbox = mailbox_](size_t lane) {
        return MakeStationSink(mailbox, lane);
    };
    PortSource* ports = setup_.ports;
    if (ports == nullptr) {
        systemPorts_ = std::make_unique<AdapterPortSource>();
        ports = systemPorts_.get();
    }
    Clock& clock = setup_.clock != nullptr ? *setup_.clock : SystemClock();
    model_ = std::make_unique<StationModel>(std::move(settings), *ports, clock,
                                            static_cast<StationView&>(*this));
    tick_.setInterval(kStationTickMs);
    connect(&tick_, &QTimer::timeout, this, [this] { model_->Tick(); });
    model_->Show();
    tick_.start();
    if (setup_.station.yes)
        OnStartClicked();
    else
        header_->StartButton()->setFocus(Qt::OtherFocusReason);
}

StationWindow::~StationWindow() {
    tick_.stop();
    mailbox_->Detach();
    // The updates still going end before the tiles they are drawn on go away.
    model_.reset();
}

void StationWindow::CreateControls() {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("stationPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    header_ = new StationHeaderBar(panel);
    layout->addWidget(header_);
    grid_ = new StationGrid(panel);
    grid_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(grid_, 1);
    setCentralWidget(panel);
    setTabOrder(header_->StartButton(), header_->StopButton());
    connect(header_->StartButton(), &QPushButton::clicked, this, &StationWindow::OnStartClicked);
    connect(header_->StopButton(), &QPushButton::clicked, this, &StationWindow::OnStopClicked);
    connect(grid_, &StationGrid::tilePainted, this, [this](int index) {
        const auto slot = static_cast<size_t>(index);
        if (slot >= undrawn_.size() ||
            undrawn_[slot].posted == std::chrono::steady_clock::time_point{})
            return;
        if (setup_.onTileDrawn)
            setup_.onTileDrawn(slot, undrawn_[slot].taken - undrawn_[slot].posted,
                               std::chrono::steady_clock::now() - undrawn_[slot].taken);
        undrawn_[slot] = {};
    });
    resize(1024, 700);
}

void StationWindow::OnStartClicked() {
    if (!model_ || !model_->Start())
        return;
    // Start is off now; the focus goes to the tiles, not to Stop, where a second Enter would
    // undo what the first did.
    if (grid_->Count() > 0)
        grid_->Tile(0)->setFocus(Qt::OtherFocusReason);
}

void StationWindow::OnStopClicked() {
    if (!model_)
        return;
    model_->Stop();
    header_->StartButton()->setFocus(Qt::OtherFocusReason);
}

void StationWindow::Terminate() {
    quitWhenDone_ = true;
    if (model_ && !model_->Done())
        model_->Finish();
    if (!model_ || model_->Done())
        MayCloseNow();
}

bool StationWindow::event(QEvent* e) {
    if (e->type() == StationWakeEvent::EventType()) {
        draining_ = true;
        const auto taken = std::chrono::steady_clock::now();
        for (const PostedNotification& posted : mailbox_->Take()) {
            if (!model_)
                break;
            handling_ = {posted.postedAt, taken};
            model_->OnNotification(posted.lane, posted.notification);
        }
        handling_ = {};
        draining_ = false;
        for (size_t i = 0; i < changed_.size(); ++i) {
            if (changed_[i]) {
                DrawTile(i, *changed_[i]);
                changed_[i].reset();
            }
        }
        return true;
    }
    return QMainWindow::event(e);
}

void StationWindow::closeEvent(QCloseEvent* e) {
    if (closeAgreed_ || !model_ || model_->MayClose()) {
        closeAgreed_ = true;
        tick_.stop();
        e->accept();
        emit closed();
        return;
    }
    // Either No, or Yes and the updates going on finish first: MayCloseNow closes then.
    e->ignore();
}

void StationWindow::SlotChanged(size_t index, const SlotTile& tile) {
    const int count = static_cast<int>(index) + 1;
    if (count > grid_->Count()) {
        grid_->SetCount(count);
        setTabOrder(header_->StopButton(), grid_->Tile(0));
        undrawn_.resize(static_cast<size_t>(count));
        changed_.resize(static_cast<size_t>(count));
    }
    // The first notification that changed the tile and is not drawn yet.
    if (handling_.posted != std::chrono::steady_clock::time_point{} &&
        undrawn_[index].posted == std::chrono::steady_clock::time_point{})
        undrawn_[index] = handling_;
    if (draining_)
        changed_[index] = tile;
    else
        DrawTile(index, tile);
}

void StationWindow::DrawTile(size_t index, const SlotTile& tile) {
    StationTile* shown = grid_->Tile(static_cast<int>(index));
    const bool newlyFailed =
        tile.state == SlotState::Failed && shown->Content().tone != TileTone::Failed;
    // Nothing to draw: no notification waits for this tile any longer.
    if (!shown->Show(TileContentOf(tile)))
        undrawn_[index] = {};
    // Heard across the bench, as the command line's bell.
    if (newlyFailed && setup_.platform.beep)
        setup_.platform.beep();
}

void StationWindow::HeaderChanged(const StationHeader& header) {
    header_->Show(HeaderContentOf(header));
}

bool StationWindow::Ask(const Question& question) {
    return setup_.platform.confirm(this, question);
}

void StationWindow::MayCloseNow() {
    closeAgreed_ = true;
    // Not from within the model's own call: the window closes once it has returned.
    QTimer::singleShot(0, this, [this] {
        close();
        if (quitWhenDone_)
            QCoreApplication::quit();
    });
}

} // namespace klx
