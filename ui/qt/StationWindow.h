#pragma once
// The station view: a tile per slot of the bench, filling the screen, under a header with the
// image, the tally, the run log and Start / Stop. A view of StationModel: the model decides, the
// window draws what it is told and hands over the operator's keys and clicks, its timer's ticks
// and the runs' notifications.

#include "app/LaneSink.h"
#include "app/StationModel.h"
#include "app/StationSetup.h"
#include "ui/qt/StationHeaderBar.h"
#include "ui/qt/StationTile.h"
#include "ui/qt/WindowPlatform.h"

#include <QMainWindow>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace klx {

class StationGrid;
class StationMailbox;

struct StationWindowSetup {
    StationArguments station;
    // The station made ready from station and args before the window (the program does so
    // before the toolkit needs a display, so that a refusal reaches the terminal); null: the
    // window makes it and shows a refusal itself.
    std::unique_ptr<StationSetup> prepared;
    // The window's own options ("mf:+", ...), argument 0 the program.
    std::vector<std::string> args;
    WindowPlatform platform = WindowPlatform::System();
    // The ports of the adapter; null: the system's list.
    PortSource* ports = nullptr;
    // The model's clock; null: the system's.
    Clock* clock = nullptr;
    // One port implementation per lane; empty: the system's.
    PortOpenerMaker makePortOpener;
    // Whether the internal mode is on; empty: the user's setting.
    std::function<bool()> internalMode;
    // Told of every tile drawn after a notification changed it: how long the notification waited
    // to be taken on the window's thread after it was posted, and how long after that the tile
    // was drawn (for the benchmark; may be empty).
    std::function<void(size_t slot, std::chrono::nanoseconds waited,
                       std::chrono::nanoseconds drawn)>
        onTileDrawn;
};

class StationWindow : public QMainWindow, private StationView {
    Q_OBJECT

public:
    explicit StationWindow(StationWindowSetup setup);
    ~StationWindow() override;

    // False when the station could not be prepared (the user has been told why).
    bool Ready() const { return model_ != nullptr; }
    const std::string& Refusal() const { return refusal_; }

    StationGrid* Grid() const { return grid_; }
    StationHeaderBar* HeaderBar() const { return header_; }
    const StationModel* Model() const { return model_.get(); }

public slots:
    void OnStartClicked();
    void OnStopClicked();
    // The desktop ends the program (log-out): the updates going on finish, as at a hang-up,
    // without asking; then the program quits.
    void Terminate();

signals:
    // The window has closed for good: every update it ran has ended.
    void closed();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // StationView
    void SlotChanged(size_t index, const SlotTile& tile) override;
    void HeaderChanged(const StationHeader& header) override;
    bool Ask(const Question& question) override;
    void MayCloseNow() override;
    void LoggerFailed(size_t slot) override;

    void CreateControls();
    void DrawTile(size_t index, const SlotTile& tile);

    StationWindowSetup setup_;
    std::shared_ptr<StationMailbox> mailbox_;
    std::string refusal_;
    StationHeaderBar* header_ = nullptr;
    StationGrid* grid_ = nullptr;
    QTimer tick_;
    bool closeAgreed_ = false;
    bool quitWhenDone_ = false;
    // When the notification being handled was posted and taken, and the same of the first one
    // that changed each tile still to be drawn.
    struct Stamps {
        std::chrono::steady_clock::time_point posted{}, taken{};
    };
    Stamps handling_;
    std::vector<Stamps> undrawn_;
    // While the notifications of one wake are handled: the tiles they changed, drawn once after
    // the last (a window that has fallen behind catches up instead of drawing every step).
    bool draining_ = false;
    std::vector<std::optional<SlotTile>> changed_;
    std::unique_ptr<PortSource> systemPorts_;
    // Last, so that the updates going on end before anything they report to goes away.
    std::unique_ptr<StationSetup> prepared_;
    std::unique_ptr<StationModel> model_;
};

// What a tile shows of a slot, in the model's words made fit to show.
TileContent TileContentOf(const SlotTile& tile);
// What the header shows of the station.
HeaderContent HeaderContentOf(const StationHeader& header);

// The station's request from its arguments and the window's own options ("mf:+", ...).
StationRequest WindowStationRequest(const StationArguments& station,
                                    const std::vector<std::string>& args,
                                    std::function<bool()> internalMode = {});

} // namespace klx
