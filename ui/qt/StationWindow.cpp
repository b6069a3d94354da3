/*
 * Adapts the station model to the Qt window: it turns the model's slot and header records into
 * tile and header contents, passing text from outside through TerminalText, and builds the model
 * once a station is prepared. Notifications from the runs reach the window through the mailbox and
 * are handled in event(), which hands them to the model and then draws each changed tile once.
 * Time stamps follow each notification from posting through taking to the tile's paint, for
 * onTileDrawn. Closing goes through the model: a close the model does not yet allow is ignored,
 * and MayCloseNow later closes the window from the event loop.
 */
#include "ui/qt/StationWindow.h"

#include "app/InternalMode.h"
#include "app/Options.h"
#include "app/PortWatcher.h"
#include "app/ShownText.h"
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

QString ToQString(const std::string& text) {
    return QString::fromStdString(text);
}

// Lines of text from outside, each as a terminal could show it; the breaks between them stay.
std::string ShownLines(const std::string& text) {
    std::string shown;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        shown += TerminalText(std::string_view(text).substr(start, end - start));
        if (end == std::string::npos)
            return shown;
        shown += '\n';
        start = end + 1;
    }
}

} // namespace

TileContent TileContentOf(const SlotTile& t) {
    TileContent c;
    c.state = t.state;
    // Names, ports and reasons come from outside: shown as a terminal could show them.
    for (TileLine line : SlotTileLines(t)) {
        line.text = TerminalText(line.text);
        c.lines.push_back(std::move(line));
    }
    // Only an updating slot gets a bar; every other state keeps the default -1. A reported 130 is
    // shown as 100.
    if (t.state == SlotState::Updating)
        c.percent = std::clamp(t.percent, 0, 100);
    c.toolTip = ShownLines(SlotTileToolTip(t));
    c.spoken = TerminalText(SlotTileSpokenText(t));
    return c;
}

HeaderContent HeaderContentOf(const StationHeader& h) {
    const StationControls controls = StationControlsOf(h);
    HeaderContent c;
    c.image = TerminalText(StationImageText(h));
    c.tally = StationTallyText(h);
    c.log = TerminalText(StationLogText(h));
    c.status = controls.status;
    c.problem = TerminalText(controls.problem);
    c.startEnabled = controls.startEnabled;
    c.stopEnabled = controls.stopEnabled;
    return c;
}

StationRequest WindowStationRequest(const StationArguments& station,
                                    const std::vector<std::string>& args,
                                    std::function<bool()> internalMode) {
    StationRequest request;
    request.station = station;
    // A given internalMode callback is asked once here and is also kept in the request; without it
    // the user's setting decides.
    const bool internal = internalMode ? internalMode() : IsInternalMode();
    request.update = ParseStartupOptions(internal, args).update;
    request.hints = PresenterOptions::Hints::Window;
    request.internalMode = std::move(internalMode);
    return request;
}

StationWindow::StationWindow(StationWindowSetup setup)
    : setup_(std::move(setup)), mailbox_(std::make_shared<StationMailbox>(this)) {
    setObjectName(QStringLiteral("stationWindow"));
    setWindowTitle(QStringLiteral("KLX56 station"));
    CreateControls();

    prepared_ = std::move(setup_.prepared);
    if (!prepared_) {
        StationRefusal refusal;
        prepared_ = StationSetup::Make(
            WindowStationRequest(setup_.station, setup_.args, setup_.internalMode), refusal);
        if (!prepared_) {
            refusal_ = TerminalText(refusal.why);
            // Both buttons stay off and model_ stays null, so Ready() is false and the slots,
            // Terminate and closeEvent see no model.
            header_->Show(HeaderContent{"", "", "", "Not started", refusal_, false, false});
            return;
        }
    }
    setWindowTitle(ToQString(prepared_->Title()));
    StationModelSettings settings = prepared_->ModelSettings();
    settings.makePortOpener = setup_.makePortOpener;
    // Each sink holds its own share of the mailbox, so a sink that outlives the window still has a
    // mailbox to post to.
    settings.makeSink = [mailbox = mailbox_](size_t lane) { return MakeLaneSink(mailbox, lane); };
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
    // With yes set the run starts at once; otherwise Start takes the focus so Enter starts it.
    if (setup_.station.yes)
        OnStartClicked();
    else
        header_->StartButton()->setFocus(Qt::OtherFocusReason);
}

StationWindow::~StationWindow() {
    // The timer stops first so no Tick reaches a model being destroyed, and Detach comes before
    // the reset so notifications posted while the runs end are not handed to this window.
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
        // Paints with no waiting stamp, such as a resize or a tile that no notification changed,
        // are not reported.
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
    // Start returning false leaves the focus where it was.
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
    // Set before anything else so that the MayCloseNow this leads to also quits the application.
    quitWhenDone_ = true;
    if (model_ && !model_->Done())
        model_->Finish();
    // Finish may end the runs at once; if they are still going, the window stays open until a
    // later MayCloseNow.
    if (!model_ || model_->Done())
        MayCloseNow();
}

bool StationWindow::event(QEvent* e) {
    if (e->type() == StationWakeEvent::EventType()) {
        draining_ = true;
        // Every notification of one wake shares this taken time.
        const auto taken = std::chrono::steady_clock::now();
        for (const PostedNotification& posted : mailbox_->Take()) {
            if (!model_)
                break;
            handling_ = {posted.postedAt, taken};
            model_->OnNotification(posted.lane, posted.notification);
        }
        handling_ = {};
        draining_ = false;
        // Drawn only after the whole batch, so ten progress notifications for one slot cost one
        // draw with the last tile.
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
    // Once agreed, a close is never asked again; the timer stops so the model gets no more ticks.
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
    // The grid grows to the highest index seen: index 3 on a two-tile grid makes four tiles, and
    // the stamp and pending vectors grow with it so index stays in range.
    const int count = static_cast<int>(index) + 1;
    if (count > grid_->Count()) {
        grid_->SetCount(count);
        // Tab goes from Stop into the tiles.
        setTabOrder(header_->StopButton(), grid_->Tile(0));
        undrawn_.resize(static_cast<size_t>(count));
        changed_.resize(static_cast<size_t>(count));
    }
    // The first notification that changed the tile and is not drawn yet.
    if (handling_.posted != std::chrono::steady_clock::time_point{} &&
        undrawn_[index].posted == std::chrono::steady_clock::time_point{})
        undrawn_[index] = handling_;
    // During a drain only the newest tile of each slot is kept; outside one, for example after
    // Start or a tick, it is drawn at once.
    if (draining_)
        changed_[index] = tile;
    else
        DrawTile(index, tile);
}

// Show returns false for content the tile already has, so no paint follows; the stamp is cleared
// so a later, unrelated paint is not charged to this notification.
void StationWindow::DrawTile(size_t index, const SlotTile& tile) {
    // Nothing to draw: no notification waits for this tile any longer.
    if (!grid_->Tile(static_cast<int>(index))->Show(TileContentOf(tile)))
        undrawn_[index] = {};
}

void StationWindow::LoggerFailed(size_t) {
    // Heard across the bench, as the command line's bell.
    if (setup_.platform.beep)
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
