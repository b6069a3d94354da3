/*
 * Runs a bench of update slots in one window: it builds a StationModel from the startup options
 * and the station's arguments, and is the model's view, showing a header, Start and Stop, and one
 * tile per slot. Notifications from the runs' lanes come through a StationMailbox whose wake posts
 * kNotificationMessage. TakeNotifications hands them to the model in batches of at most kBatchMs,
 * and the model answers through SlotChanged and HeaderChanged. The tick timer drives the model's
 * clock and also drains the mailbox. Proc passes messages to OnMessage only while model_ is set,
 * so Open creates the window and its controls before MakeModel.
 */
#include "ui/win32/StationWindow.h"

#include "app/FirmwareTrust.h"
#include "app/InternalMode.h"
#include "app/Options.h"
#include "app/PortList.h"
#include "app/RunLog.h"
#include "app/ShownText.h"
#include "app/UserSettings.h"
#include "klx/Version.h"
#include "ui/win32/MessageDialog.h"
#include "ui/win32/StationMailbox.h"
#include "ui/win32/StationTile.h"
#include "ui/win32/WindowBasics.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <sstream>

namespace klx {

namespace {

const wchar_t* const kStationClass = L"Klx56StationWindow";
constexpr DWORD kStationStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
// Tab goes from control to control, the tiles included.
constexpr DWORD kStationExStyle = WS_EX_CONTROLPARENT;

// The mailbox's wake posts this message. Both its handler and the tick call TakeNotifications, so
// a post the system refuses only delays its notifications until the next tick.
constexpr UINT kNotificationMessage = WM_APP + 1;
// The model's clock: the polls, the retries that fall due, the countdowns. It also drains the
// mailbox should a wake-up have been refused.
constexpr UINT_PTR kTickTimer = 1;
// A full bench posts faster at times than the window takes in: the window takes what arrives
// for at most kBatchMs, draws, and goes on at a timer, whose message comes only once keys,
// clicks and drawing have been served.
constexpr UINT_PTR kBacklogTimer = 2;
// Example: a wake taken at tick count T hands notifications to the model until GetTickCount64
// reaches T + 25, then leaves the rest to kBacklogTimer.
constexpr ULONGLONG kBatchMs = 25;

constexpr int kStartId = 101;
constexpr int kStopId = 102;
// Tile i gets control ID kFirstTileId + i, so a tile's ID follows its place in tiles_ and stays
// clear of the buttons' 101 and 102.
constexpr int kFirstTileId = 1000;

// The repeats of one run before the station gives the logger up, as the command line's default.
constexpr int32_t kStationMaxRestarts = 3;

// CreateWindowExW takes a child's control ID in its menu parameter. The cast through INT_PTR
// widens the int to pointer size.
HMENU ControlId(int id) {
    return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
}

// IsWindowEnabled returns a BOOL, so it is compared with FALSE to get a bool. EnableWindow is
// called only when the state really changes.
void SetEnabled(HWND control, bool enabled) {
    if ((IsWindowEnabled(control) != FALSE) != enabled)
        EnableWindow(control, enabled ? TRUE : FALSE);
}

// Headers change with nearly every notification, so a line's text is set only when it differs, and
// unchanged lines are not redrawn.
void SetTextIfChanged(HWND control, const std::wstring& text) {
    if (WindowText(control) != text)
        SetWindowTextW(control, text.c_str());
}

// A text from outside (file names, the signature's comment, the system's reasons) as every
// front end shows it.
std::wstring Shown(const std::string& text) {
    return Wide(TerminalText(text));
}

// The count is scaled through double so that now * 1e6 cannot overflow 64 bits. Example: at a
// frequency of 10,000,000 a count of 25,000,000 gives 2,500,000 µs.
int64_t MonotonicMicroseconds() {
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<int64_t>(static_cast<double>(now.QuadPart) * 1e6 /
                                static_cast<double>(frequency.QuadPart));
}

// Maps each slot state to one tone. The return after the switch covers a value outside the
// enumerators.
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

// The name and the state word are always filled in: the model's own word when tile.word is set,
// else SlotStateWord. The step and percent come only while updating, the retry countdown and final
// text while waiting, and the final text with any remark once passed or failed. The advice becomes
// the action; when there is none and the slot clears when unplugged, the action asks for that.
TileContent ContentOf(const SlotTile& tile) {
    TileContent content;
    content.name = Shown(tile.name);
    content.state = Shown(tile.word.empty() ? SlotStateWord(tile.state) : tile.word);
    content.tone = ToneOf(tile.state);
    switch (tile.state) {
    case SlotState::Updating:
        content.step = Shown(tile.step);
        content.percent = tile.percent;
        break;
    case SlotState::WaitingForRetry:
        // Example: try 2 with 15 seconds left reads "Try 2 of N in 15 s", where N is
        // kStationTries.
        content.step = L"Try " + std::to_wstring(tile.tryNumber) + L" of " +
                       std::to_wstring(kStationTries) + L" in " +
                       std::to_wstring(tile.retryInSeconds) + L" s";
        content.detail = Shown(SlotTileFinalText(tile));
        break;
    case SlotState::Passed:
    case SlotState::Failed:
        content.detail = Shown(tile.remark.empty() ? SlotTileFinalText(tile)
                                                   : SlotTileFinalText(tile) + " " + tile.remark);
        break;
    case SlotState::Empty:
    case SlotState::Present:
        break;
    }
    content.action = Shown(tile.advice);
    if (content.action.empty() && tile.clearsWhenGone)
        content.action = L"Unplug to clear";
    return content;
}

// std::fixed with precision 0 rounds the hourly rate, so 12.6 shows as 13. Closing wins over
// Stopped, since a closing station is also one that no longer starts anything.
std::wstring TallyText(const StationHeader& header) {
    const StationTally& tally = header.tally;
    std::wostringstream text;
    text << L"Passed " << tally.updated << L"    Failed " << tally.failed << L"    Retried "
         << tally.retried << L"    " << std::fixed << std::setprecision(0) << tally.perHour
         << L" per hour    Updating " << header.running;
    if (header.closing)
        text << L"    Closing: the updates going on finish";
    else if (!header.started)
        text << L"    Stopped";
    return text.str();
}

// The fingerprint and signature parts appear only when the header has them, and each part goes
// through Shown.
std::wstring ImageText(const StationHeader& header) {
    std::wstring text = L"Image: " + Shown(header.image);
    if (!header.fingerprint.empty())
        text += L"    SHA-256 " + Shown(header.fingerprint);
    if (!header.signature.empty())
        text += L"    " + Shown(header.signature);
    return text;
}

} // namespace

StationWindow::StationWindow(StationWindowSetup setup) : setup_(std::move(setup)) {}

// The timers go first, so no tick reaches a model being torn down. Detach then drops what the runs
// still post and stops their wake-ups. The window is destroyed only after model_ is reset, so Proc
// falls back to DefWindowProcW and only posts the quit message. The fonts go last, because the
// controls use them until they are destroyed.
StationWindow::~StationWindow() {
    if (window_ != nullptr) {
        KillTimer(window_, kTickTimer);
        KillTimer(window_, kBacklogTimer);
    }
    if (mailbox_)
        mailbox_->Detach();
    model_.reset();
    WriteDrawTimes();
    if (window_ != nullptr)
        DestroyWindow(window_);
    for (HFONT font : {headerFont_, buttonFont_})
        if (font != nullptr)
            DeleteObject(font);
}

// COLOR_BTNFACE + 1 is the Win32 way to name a system colour as a class brush. The tile class is
// registered along with this one.
void StationWindow::RegisterType(HINSTANCE instance) {
    WNDCLASSEXW type{};
    type.cbSize = sizeof(type);
    type.lpfnWndProc = Proc;
    type.hInstance = instance;
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    type.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    type.lpszClassName = kStationClass;
    RegisterClassExW(&type);
    RegisterStationTileClass(instance);
}

// Returns false with why set only when the firmware file is refused. A run log that cannot be
// opened does not fail here: its text goes into settings.logProblem, which keeps Start greyed in
// RenderButtons and shows in red in the header.
bool StationWindow::MakeModel(std::string& why) {
    const StationArguments& station = setup_.station;
    const StartupOptions options = ParseStartupOptions(IsInternalMode(), setup_.args);
    StationModelSettings settings;
    settings.update = options.update;
    // Formatting is on when either the startup options or the station ask for it.
    settings.update.format = settings.update.format || station.format;
    settings.update.useLoadedFile = !station.file.empty();
    settings.maxRestarts = kStationMaxRestarts;
    settings.slotList = station.slotList;
    settings.hints = PresenterOptions::Hints::Window;
    settings.confirmStart = !station.yes;
    settings.userLevel = options.userLevel;

    auto catalogue = std::make_shared<Catalogue>();
    if (!station.file.empty()) {
        // A firmware file of one's own is a technician's choice, as in the command line.
        if (!IsInternalMode()) {
            why = "--file is a technician's option (internal mode)";
            return false;
        }
        machineSettings_ = OpenMachineSettings();
        SignaturePolicy policy;
        if (auto refusal = ChooseSignaturePolicy(MachineRequiresSigned(*machineSettings_),
                                                 station.requireSigned, {}, policy)) {
            why = *refusal;
            return false;
        }
        std::string reason;
        if (!LoadFirmwareFile(station.file, catalogue->LoadedFile(), &reason, policy)) {
            why = "cannot use the firmware file \"" + TerminalText(station.file) +
                  "\": " + (reason.empty() ? std::string("it cannot be read") : reason);
            return false;
        }
    }
    settings.catalogue = std::move(catalogue);

    // The run log is always on in a station: a line per logger, the path in the header.
    settings.logPath = station.log.empty() ? setup_.defaultLogPath : station.log;
    // Only the default log path can come with a problem found beforehand. With a problem set, the
    // file is not opened at all.
    settings.logProblem = station.log.empty() ? setup_.defaultLogProblem : std::string();
    if (settings.logProblem.empty()) {
        logFile_ = std::make_unique<RunLogFile>(settings.logPath);
        if (const std::error_code error = logFile_->Open()) {
            settings.logProblem = RunLogErrorText(settings.logPath, error);
        } else {
            RunLogFacts facts{"klx56-update", kVersion, ComputerName(), station.name,
                              station.operatorName};
            log_ = std::make_unique<RunLog>(*logFile_, std::move(facts));
            settings.log = log_.get();
        }
    }

    // The model gets a raw pointer to the positions and a reference to the port source, so the
    // window holds both for as long as the model lives.
    positions_ = SystemPortPositions();
    settings.positions = positions_.get();
    ports_ = std::make_unique<AdapterPortSource>();

    // The wake captures the handle by value, so window_ must already exist; Open calls MakeModel
    // after CreateWindowExW. Without a draw-times file there is no stamp, postedAt stays 0 and
    // nothing is timed.
    HWND window = window_;
    mailbox_ = std::make_shared<StationMailbox>(
        [window] { return PostMessageW(window, kNotificationMessage, 0, 0) != FALSE; },
        setup_.drawTimesFile.empty() ? std::function<int64_t()>() : MonotonicMicroseconds);
    // The model holds the mailbox only weakly: once it is gone, a lane asking for a sink gets
    // nullptr. A sink that was already handed out still keeps the mailbox alive.
    std::weak_ptr<StationMailbox> mailbox = mailbox_;
    settings.makeSink = [mailbox](size_t lane) -> std::shared_ptr<NotificationSink> {
        if (auto box = mailbox.lock())
            return box->SinkFor(lane);
        return nullptr;
    };
    model_ = std::make_unique<StationModel>(std::move(settings), *ports_, SystemClock(),
                                            static_cast<StationView&>(*this));
    return true;
}

// The caption gets the station's name after a dash when one is given. When the model is refused,
// DestroyWindow runs while model_ is still null, so Proc's fallback posts the quit message.
bool StationWindow::Open(int showCommand, std::string& why) {
    std::wstring caption = L"KLX56 Station";
    if (!setup_.station.name.empty())
        caption += L" \u2014 " + Shown(setup_.station.name);
    window_ = CreateWindowExW(kStationExStyle, kStationClass, caption.c_str(), kStationStyle,
                              CW_USEDEFAULT, CW_USEDEFAULT, 1024, 768, nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
    if (window_ == nullptr)
        return false;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    const auto make = [&](const wchar_t* type, const wchar_t* text, DWORD style, int id) {
        return CreateWindowExW(0, type, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window_,
                               ControlId(id), instance, nullptr);
    };
    // In the order Tab goes through them: Start, Stop, then the tiles.
    imageLine_ = make(L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, -1);
    tallyLine_ = make(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, -1);
    logLine_ = make(L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, -1);
    problemLine_ = make(L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, -1);
    startButton_ = make(L"BUTTON", L"Start", WS_TABSTOP | BS_DEFPUSHBUTTON, kStartId);
    stopButton_ = make(L"BUTTON", L"Stop", WS_TABSTOP | BS_PUSHBUTTON, kStopId);

    if (!MakeModel(why)) {
        DestroyWindow(window_);
        return false;
    }
    SetTimer(window_, kTickTimer, kStationTickMs, nullptr);

    // The bench fills the screen: the operator reads it from a distance.
    const RECT work = WorkAreaOf(nullptr);
    SetWindowPos(window_, nullptr, work.left, work.top, work.right - work.left,
                 work.bottom - work.top, SWP_NOZORDER | SWP_NOACTIVATE);
    model_->Show();
    LayOut();
    // Default and normal showing become maximized. Any other command, such as minimized, is
    // honoured as given.
    ShowWindow(window_, showCommand == SW_SHOWDEFAULT || showCommand == SW_SHOWNORMAL
                            ? SW_SHOWMAXIMIZED
                            : showCommand);
    UpdateWindow(window_);
    SetFocus(startButton_);
    // With the yes option the run starts at once; confirmStart is off in that case as well.
    if (setup_.station.yes)
        OnStart();
    return true;
}

// IsDialogMessageW gives the window Tab, the arrows and Enter, using WS_EX_CONTROLPARENT and
// DM_GETDEFID. A message it handles is neither translated nor dispatched again. The result is
// PostQuitMessage's code, 0.
int StationWindow::Run() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (window_ != nullptr && IsDialogMessageW(window_, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

// The fonts are made again at each layout from the message font for the window's DPI. The new ones
// are set on the controls before the old ones are deleted, because the controls still use the old
// ones until then.
void StationWindow::LayOut() {
    if (window_ == nullptr)
        return;
    RECT client;
    GetClientRect(window_, &client);
    const int dpi = WindowDpi(window_);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;

    // The header's lines at one and a half times the system's font: read from a step away.
    HFONT system = MessageFontForDpi(dpi);
    LOGFONTW look{};
    GetObjectW(system, sizeof(look), &look);
    DeleteObject(system);
    // The height is usually negative (the character height), and scaling keeps the sign: -12
    // becomes -18.
    look.lfHeight = look.lfHeight * 3 / 2;
    HFONT header = CreateFontIndirectW(&look);
    look.lfWeight = FW_BOLD;
    HFONT button = CreateFontIndirectW(&look);
    for (HWND line : {imageLine_, tallyLine_, logLine_, problemLine_})
        SendMessageW(line, WM_SETFONT, reinterpret_cast<WPARAM>(header), FALSE);
    for (HWND control : {startButton_, stopButton_})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(button), FALSE);
    for (HFONT old : {headerFont_, buttonFont_})
        if (old != nullptr)
            DeleteObject(old);
    headerFont_ = header;
    buttonFont_ = button;

    // Example: lfHeight -18 gives lines of 27 pixels and buttons of 54. The buttons are centred on
    // the four header lines: buttonTop = margin + (108 - 54) / 2 = margin + 27.
    const int line = std::abs(static_cast<int>(look.lfHeight)) * 3 / 2;
    const int margin = From96(8, dpi);
    const int buttonWidth = From96(130, dpi);
    const int buttonHeight = line * 2;
    // Example at 96 dpi and width 1920: margin 8 and buttons 130 wide leave 1920 - 24 - 276 = 1620
    // pixels for the header text.
    const int textWidth = std::max(1, width - 3 * margin - 2 * (buttonWidth + margin));
    int top = margin;
    for (HWND text : {imageLine_, tallyLine_, logLine_, problemLine_}) {
        MoveTo(text, {margin, top, textWidth, line});
        top += line;
    }
    const int buttonTop = margin + (4 * line - buttonHeight) / 2;
    MoveTo(startButton_,
           {width - 2 * (buttonWidth + margin), buttonTop, buttonWidth, buttonHeight});
    MoveTo(stopButton_, {width - (buttonWidth + margin), buttonTop, buttonWidth, buttonHeight});

    // The grid is laid out for at least one tile, so an empty bench still has an area for the text
    // drawn in WM_PAINT.
    const PixelRect area{0, top + margin / 2, width, std::max(1, height - top - margin / 2)};
    tileArea_ = area;
    grid_ = LayOutStationGrid(static_cast<int>(std::max<size_t>(tiles_.size(), 1)), area, margin);
    for (size_t i = 0; i < tiles_.size() && i < grid_.tiles.size(); ++i) {
        SetTileFontHeight(tiles_[i], grid_.fontHeight);
        MoveTo(tiles_[i], grid_.tiles[i]);
    }
    // The erase is on so that the empty-bench text is drawn again at the new size.
    InvalidateRect(window_, nullptr, TRUE);
}

void StationWindow::AddTile() {
    const int id = kFirstTileId + static_cast<int>(tiles_.size());
    // The tile is created at zero size; the LayOut that follows in SlotChanged places it.
    HWND tile = CreateWindowExW(0, kStationTileClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0,
                                0, 0, window_, ControlId(id), GetModuleHandleW(nullptr), nullptr);
    tiles_.push_back(tile);
}

// Indices from kStationMaxSlots up are ignored. A first change at index 3 creates four tiles at
// once, and one LayOut places them all. The tile is stamped only when its content really changed
// while a timed notification was being handled.
void StationWindow::SlotChanged(size_t index, const SlotTile& tile) {
    if (index >= static_cast<size_t>(kStationMaxSlots))
        return;
    bool added = false;
    while (tiles_.size() <= index) {
        AddTile();
        added = true;
    }
    if (added)
        LayOut();
    HWND shown = tiles_[index];
    if (SetTileContent(shown, ContentOf(tile)) && handlingPostedAt_ != 0)
        StampTile(shown, handlingPostedAt_);
}

void StationWindow::HeaderChanged(const StationHeader& header) {
    // The header is kept because RenderButtons decides from it.
    header_ = header;
    SetTextIfChanged(imageLine_, ImageText(header));
    SetTextIfChanged(tallyLine_, TallyText(header));
    SetTextIfChanged(logLine_, L"Run log: " + Shown(header.logPath));
    SetTextIfChanged(problemLine_, Shown(header.logProblem));
    RenderButtons();
}

void StationWindow::RenderButtons() {
    // Start needs a stopped, not closing station with a usable log. Stop needs a started station
    // that is not closing.
    const bool canStart = !header_.started && !header_.closing && header_.logProblem.empty();
    const bool canStop = header_.started && !header_.closing;
    // The focus is read before the buttons change, so a button greyed just now is still known as
    // the one that had it.
    HWND focus = GetFocus();
    SetEnabled(startButton_, canStart);
    SetEnabled(stopButton_, canStop);
    // A button that went grey loses the focus to the first tile, not to the other button: a
    // second Enter must not stop what the first one started.
    if (focus != nullptr && !IsWindowEnabled(focus) &&
        (focus == startButton_ || focus == stopButton_)) {
        if (!tiles_.empty())
            SetFocus(tiles_.front());
        else
            SetFocus(window_);
    }
    // Removes the reason given for blocking the session's end once nothing runs any more.
    if (header_.running == 0 && shutdownBlocked_) {
        ShutdownBlockReasonDestroy(window_);
        shutdownBlocked_ = false;
    }
}

bool StationWindow::Ask(const Question& question) {
    // The question's own default is passed on, so No can be the default answer.
    return AskYesNo(window_, Wide(question.text), question.noIsDefault);
}

void StationWindow::MayCloseNow() {
    // Posts rather than closing in place: OnClose then sees closeAgreed_ and destroys the window
    // once the model is done.
    if (closeAgreed_ && window_ != nullptr)
        PostMessageW(window_, WM_CLOSE, 0, 0);
}

void StationWindow::TakeNotifications() {
    const ULONGLONG until = GetTickCount64() + kBatchMs;
    while (mailbox_ && model_) {
        if (GetTickCount64() >= until) {
            // The rest after the tiles have been drawn and the keys read.
            SetTimer(window_, kBacklogTimer, USER_TIMER_MINIMUM, nullptr);
            break;
        }
        const auto next = mailbox_->Take();
        if (!next)
            break;
        // handlingPostedAt_ is set only while the model handles this one notification. SlotChanged
        // calls made meanwhile stamp their tile with its post time; changes from ticks or buttons
        // stay untimed.
        handlingPostedAt_ = next->postedAt;
        if (next->postedAt != 0)
            takeMicroseconds_.push_back(MonotonicMicroseconds() - next->postedAt);
        model_->OnNotification(next->lane, next->notification);
        handlingPostedAt_ = 0;
    }
    // Drawn now: WM_PAINT comes only once no posted message waits, and with many lanes posting
    // the next wake-up may always be there already.
    RedrawWindow(window_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void StationWindow::OnStart() {
    if (model_ && IsWindowEnabled(startButton_))
        model_->Start();
}

void StationWindow::OnClose() {
    // After the session's end or a first destroy, further closes do nothing.
    if (closed_)
        return;
    if (!closeAgreed_) {
        // Asks while updates go (No is the default); on Yes they finish and MayCloseNow comes.
        if (!model_->MayClose()) {
            // A refused close leaves closeAgreed_ as the header's closing flag, so it is true only
            // when the operator agreed to let the updates finish. A later WM_CLOSE, such as the
            // one MayCloseNow posts, then destroys the window only once the model is done.
            closeAgreed_ = model_->Header().closing;
            return;
        }
    } else if (!model_->Done()) {
        return;
    }
    closed_ = true;
    DestroyWindow(window_);
}

void StationWindow::OnEndSession() {
    // The session ends anyway: what runs finishes as at a hang-up, within the little time the
    // system gives; nothing new starts.
    model_->Finish();
    // No message loop runs during this wait, so it drains the mailbox and ticks the model itself:
    // at most 5 seconds, about 250 passes of 20 ms.
    const ULONGLONG until = GetTickCount64() + 5000;
    while (!model_->Done() && GetTickCount64() < until) {
        TakeNotifications();
        model_->Tick();
        Sleep(20);
    }
}

// Writes nothing without a file name. Otherwise it writes the "taken" lines first (post to take),
// then bare numbers (post to tile drawn), all in microseconds.
void StationWindow::WriteDrawTimes() const {
    if (setup_.drawTimesFile.empty())
        return;
    if (std::FILE* file = _wfopen(Wide(setup_.drawTimesFile).c_str(), L"w")) {
        // The window's own thread's CPU time first (the runs have threads of their own).
        FILETIME created;
        FILETIME exited;
        FILETIME kernel;
        FILETIME user;
        if (GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) {
            const auto hundreds = [](const FILETIME& t) {
                // FILETIME counts 100-ns units, so dividing by 10 gives microseconds: 1,500,000
                // units is 150,000 µs.
                return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
            };
            std::fprintf(file, "# window thread CPU us %llu\n",
                         (hundreds(kernel) + hundreds(user)) / 10);
        }
        // How long the notifications waited for the window to take them, then how long to
        // their tiles drawn.
        for (const int64_t us : takeMicroseconds_)
            std::fprintf(file, "taken %lld\n", static_cast<long long>(us));
        for (const int64_t us : drawMicroseconds_)
            std::fprintf(file, "%lld\n", static_cast<long long>(us));
        std::fclose(file);
    }
}

LRESULT CALLBACK StationWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The this pointer given to CreateWindowExW is stored here; messages that come before
    // WM_NCCREATE find no instance.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<StationWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Before MakeModel sets model_, and after the destructor resets it, messages get only default
    // handling. WM_NCDESTROY still clears window_, so the destructor does not destroy the window
    // twice. WM_DESTROY still ends Run's loop.
    if (self == nullptr || self->model_ == nullptr) {
        if (message == WM_NCDESTROY && self != nullptr)
            self->window_ = nullptr;
        if (message == WM_DESTROY)
            PostQuitMessage(0);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->OnMessage(message, wParam, lParam);
}

LRESULT StationWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND window = window_;
    switch (message) {
    case kNotificationMessage:
        TakeNotifications();
        return 0;
    case WM_TIMER:
        if (wParam == kTickTimer) {
            TakeNotifications();
            model_->Tick();
            return 0;
        }
        if (wParam == kBacklogTimer) {
            KillTimer(window_, kBacklogTimer);
            TakeNotifications();
            return 0;
        }
        break;
    case kTileArrowMessage: {
        // Only a focused tile moves the focus. NeighbourTile works from the grid's columns, so Up
        // and Down go to the tile on screen above or below.
        const auto at = std::find(tiles_.begin(), tiles_.end(), GetFocus());
        if (at == tiles_.end() || grid_.columns <= 0)
            return 0;
        const GridStep step = wParam == VK_LEFT    ? GridStep::Left
                              : wParam == VK_RIGHT ? GridStep::Right
                              : wParam == VK_UP    ? GridStep::Up
                                                   : GridStep::Down;
        const int next = NeighbourTile(static_cast<int>(at - tiles_.begin()),
                                       static_cast<int>(tiles_.size()), grid_.columns, step);
        SetFocus(tiles_[static_cast<size_t>(next)]);
        return 0;
    }
    case kTileDrawnMessage:
        // lParam is the oldest stamp not yet drawn, which the tile sends after painting, so the
        // difference is the time from post to screen.
        if (lParam != 0)
            drawMicroseconds_.push_back(MonotonicMicroseconds() - static_cast<int64_t>(lParam));
        return 0;
    case WM_COMMAND:
        // Start goes through OnStart, which checks the button. Stop is checked here, so a click
        // queued before the button greyed does nothing.
        if (LOWORD(wParam) == kStartId && HIWORD(wParam) == BN_CLICKED)
            OnStart();
        else if (LOWORD(wParam) == kStopId && HIWORD(wParam) == BN_CLICKED &&
                 IsWindowEnabled(stopButton_))
            model_->Stop();
        return 0;
    case DM_GETDEFID: {
        // Enter presses the button that has the focus, else Start while it can be pressed; once
        // started, Enter on a tile does nothing. The window is no dialog, so no dialog manager
        // moves the default button along with the focus.
        HWND focus = GetFocus();
        if ((focus == startButton_ || focus == stopButton_) && IsWindowEnabled(focus))
            return MAKELRESULT(GetDlgCtrlID(focus), DC_HASDEFID);
        return IsWindowEnabled(startButton_) ? MAKELRESULT(kStartId, DC_HASDEFID) : 0;
    }
    case WM_CTLCOLORSTATIC:
        // The log's problem in red: it stops the station.
        if (reinterpret_cast<HWND>(lParam) == problemLine_) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, RGB(176, 0, 0));
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            // A system colour brush: it belongs to the system and is not deleted.
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        break;
    case WM_SIZE:
        LayOut();
        return 0;
    case WM_PAINT: {
        // A bench without a port yet says what brings the first tile.
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window_, &paint);
        if (tiles_.empty()) {
            // The area comes from the last LayOut and starts under the header.
            RECT area{tileArea_.left, tileArea_.top, tileArea_.Right(), tileArea_.Bottom()};
            HGDIOBJ old = SelectObject(dc, headerFont_);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
            const wchar_t* text = L"No logger yet: a tile appears for each port of the logger's "
                                  L"adapter when it is plugged in.";
            DrawTextW(dc, text, -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            SelectObject(dc, old);
        }
        EndPaint(window_, &paint);
        return 0;
    }
    case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        // The system's suggested rectangle is taken as it is; LayOut then makes the fonts and the
        // grid for the new DPI.
        SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        LayOut();
        return 0;
    }
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_QUERYENDSESSION:
        // A logger cut off while it is programmed cannot be used until it is updated again.
        if (model_->Running() > 0) {
            ShutdownBlockReasonCreate(window_, L"Loggers are being updated");
            shutdownBlocked_ = true;
            // Refusing shows the reason to the user; RenderButtons removes it once no update runs.
            return FALSE;
        }
        return TRUE;
    case WM_ENDSESSION:
        // A FALSE wParam means the session goes on. Setting closed_ here keeps a later WM_CLOSE
        // from asking or destroying.
        if (wParam != FALSE && !closed_) {
            closed_ = true;
            OnEndSession();
        }
        return 0;
    case WM_DESTROY:
        // No timer must reach the window after this, and PostQuitMessage ends Run's loop.
        KillTimer(window_, kTickTimer);
        KillTimer(window_, kBacklogTimer);
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        // Clearing the handle lets the destructor skip KillTimer and DestroyWindow on a window
        // that is gone.
        window_ = nullptr;
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace klx
