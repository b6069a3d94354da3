#pragma once
// The station view of klx56-update on Windows: a header (the image, its fingerprint and
// signature, the tally, the run log), Start and Stop, and a grid of tiles, one per slot of the
// bench. It is a view of StationModel, as the command line's station is: the model decides, this
// window draws the tiles and the header it is told of and hands it the operator's keys and
// clicks, the ticks of its timer and the runs' notifications.

#include "app/StartupArguments.h"
#include "app/StationModel.h"
#include "ui/win32/StationGrid.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace klx {

class StationSetup;
struct StationControls;

} // namespace klx

namespace klx::win32 {

class StationMailbox;

// Brings the station window of the process forward, if it has one.
void ShowStationWindow(DWORD process);

struct StationWindowSetup {
    // The command line, argument 0 the program path (the technicians' options are read from it).
    std::vector<std::string> args;
    StationArguments station;
    // A file where the times from a notification's post to its tile on the screen are written
    // (one number of microseconds a line) when the window closes; empty: not measured.
    std::string drawTimesFile;
};

class StationWindow : private StationView {
public:
    explicit StationWindow(StationWindowSetup setup);
    ~StationWindow() override;
    StationWindow(const StationWindow&) = delete;
    StationWindow& operator=(const StationWindow&) = delete;

    static void RegisterType(HINSTANCE instance);

    // Makes the window, fills the work area with it and shows it; with --yes the station starts
    // at once, else Start has the focus. False when the window cannot be made; then why says
    // what kept it (a firmware file that cannot be used), or nothing.
    bool Open(int showCommand, std::string& why);
    // The exit status of a refused station (2 usage, 1 a firmware file that cannot be used).
    int RefusalStatus() const { return refusalStatus_; }
    // The message loop with the dialog keys (Tab, Enter); returns when the window is gone.
    int Run();

private:
    // StationView.
    void SlotChanged(size_t index, const SlotTile& tile) override;
    void HeaderChanged(const StationHeader& header) override;
    bool Ask(const Question& question) override;
    void MayCloseNow() override;
    void LoggerFailed(size_t slot) override;

    template <typename Owner>
    friend LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool MakeModel(std::string& why);
    void LayOut();
    void AddTile();
    void TakeNotifications();
    void OnStart();
    void OnClose();
    void OnEndSession();
    void RenderButtons(const StationControls& controls, const StationHeader& header);
    void WriteDrawTimes() const;

    StationWindowSetup setup_;
    HWND window_ = nullptr;
    HWND imageLine_ = nullptr;
    HWND tallyLine_ = nullptr;
    HWND statusLine_ = nullptr;
    HWND logLine_ = nullptr;
    HWND problemLine_ = nullptr;
    HWND startButton_ = nullptr;
    HWND stopButton_ = nullptr;
    std::vector<HWND> tiles_;
    HWND tips_ = nullptr;
    std::wstring tipText_; // the tip being shown
    HFONT headerFont_ = nullptr;
    HFONT buttonFont_ = nullptr;
    StationGridLayout grid_;
    PixelRect tileArea_;
    bool closed_ = false;
    bool closeAgreed_ = false;
    bool shutdownBlocked_ = false;
    // The notification being handed to the model, for the tiles it changes.
    int64_t handlingPostedAt_ = 0;
    std::vector<int64_t> drawMicroseconds_;
    std::vector<int64_t> takeMicroseconds_;

    std::shared_ptr<StationMailbox> mailbox_;
    std::unique_ptr<PortSource> ports_;
    int refusalStatus_ = 2;
    // The images, the run log and the positions the model works with; it outlives the model.
    std::unique_ptr<StationSetup> stationSetup_;
    // Last, so that the updates still going are cancelled and joined before anything they
    // report to goes away.
    std::unique_ptr<StationModel> model_;
};

} // namespace klx::win32
