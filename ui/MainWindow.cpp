/*
 * The updater's main window lays out its controls from design pixels, lists the serial ports and
 * drives firmware runs through a RunController. Update or File prepares a run, loading a firmware
 * file into the catalogue when one is chosen. ShowRunStarting then switches the controls to their
 * busy state and hands the controller the settings. Each NotificationEvent reaching event() goes
 * through HandleNotification, which shows progress, status, report lines and messages, then waits
 * out a single-shot timer, repeats at once or stops. Port opening goes through a ReasonPortOpener
 * so failures can carry the system's reason. Closing during a run asks first, then cancels and
 * waits, and the report window is kept docked below the frame.
 */
#include "ui/MainWindow.h"

#include "app/InternalMode.h"
#include "app/NotificationTexts.h"
#include "app/PortPermission.h"
#include "app/Questions.h"
#include "link/Failure.h"
#include "link/PortFactory.h"
#include "ui/DesignPixels.h"
#include "ui/OverviewWindow.h"
#include "ui/ReportWindow.h"
#include "ui/RunEvents.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>

namespace klx {

namespace {

// The setup's environment with the port every run goes through.
LinkEnvironment EnvironmentWith(LinkEnvironment env, PortOpener& ports) {
    // env arrives by value, so only the copy handed to the controller points at the wrapping
    // opener; setup_.env keeps its own pointer.
    env.ports = &ports;
    return env;
}

// The bar's text while a run goes on.
const QString kProgressFormat = QStringLiteral("%p%");

// How long closing the window waits for a cancelled run: it ends at its next exchange try or
// pause.
constexpr std::chrono::milliseconds kCloseWait{5000};

// Up to 10 rechecks 150 ms apart, so docking stops retrying about 1.5 s after a move that does not
// settle.
constexpr int kMaxDockChecks = 10;
constexpr int kDockCheckMs = 150;

QString ToQString(const std::string& text) {
    return QString::fromStdString(text);
}

// Each of the four design values is scaled on its own, so a right edge comes from rounding left
// and width separately.
void Place(QWidget* widget, int left, int top, int width, int height) {
    widget->setGeometry(FromDesign120(left), FromDesign120(top), FromDesign120(width),
                        FromDesign120(height));
}

// Design heights that are smaller than what the style needs for the font are raised to it.
void KeepStyleHeight(QWidget* widget) {
    // Only raises the height, never lowers it, and keeps the width, so a design height larger than
    // the style needs stays as drawn.
    const int needed = widget->sizeHint().height();
    if (widget->height() < needed)
        widget->resize(widget->width(), needed);
}

} // namespace

// The initialisers depend on one another: systemPort_ exists only when the setup brings no opener,
// reasonPort_ wraps whichever opener exists, and controller_ is given reasonPort_. The members
// must therefore be declared in this order. The window flags offer no maximise button.
MainWindow::MainWindow(MainWindowSetup setup)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowCloseButtonHint),
      setup_(std::move(setup)), sink_(std::make_shared<WindowNotificationSink>(this)),
      systemPort_(setup_.env.ports ? nullptr : std::make_unique<PortFactory>()),
      reasonPort_(
          std::make_unique<ReasonPortOpener>(setup_.env.ports ? *setup_.env.ports : *systemPort_)),
      controller_(RunControllerSetup{sink_, EnvironmentWith(setup_.env, *reasonPort_), -1, false}) {
    setObjectName(QStringLiteral("mainWindow"));
    // Single-shot: each pause before a repeat is started again by HandleNotification, and it calls
    // OnRepeatPauseElapsed once.
    repeatTimer_.setSingleShot(true);
    repeatTimer_.setInterval(kCommRestartWaitMs);
    connect(&repeatTimer_, &QTimer::timeout, this, &MainWindow::OnRepeatPauseElapsed);
    // The controls must exist before the startup settings, which show, hide, size and fill them.
    CreateControls();
    ApplyStartupSettings();
}

MainWindow::~MainWindow() {
    // Stopping the timer prevents a repeat from firing into a half-destroyed window. Detach cuts
    // the sink that was built with this window, and the cursor call balances any busy override
    // still set.
    repeatTimer_.stop();
    sink_->Detach();
    SetBusyCursor(false);
}

void MainWindow::CreateControls() {
    menuBar_ = menuBar();
    infoMenu_ = menuBar_->addMenu(QStringLiteral("Info"));
    infoMenu_->setObjectName(QStringLiteral("infoMenu"));
    firmwareAction_ = infoMenu_->addAction(QStringLiteral("Firmware"));
    firmwareAction_->setObjectName(QStringLiteral("firmwareAction"));
    fileVersionAction_ = infoMenu_->addAction(QStringLiteral("File version"));
    fileVersionAction_->setObjectName(QStringLiteral("fileVersionAction"));

    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("panel"));
    // The panel's fixed size, together with SetFixedSize in ApplyStartupSettings, fixes the size
    // of the whole window.
    panel_->setFixedSize(FromDesign120(444), FromDesign120(201));
    setCentralWidget(panel_);

    topLine_ = new QFrame(panel_);
    topLine_->setObjectName(QStringLiteral("topLine"));
    topLine_->setFrameShape(QFrame::HLine);
    topLine_->setFrameShadow(QFrame::Sunken);
    topLine_->setGeometry(0, 0, panel_->width(), 2);

    portBox_ = new QComboBox(panel_);
    portBox_->setObjectName(QStringLiteral("portBox"));
    // Editable with NoInsert: the user may type a port that is not listed, and the typed text
    // never becomes a list entry.
    portBox_->setEditable(true);
    portBox_->setInsertPolicy(QComboBox::NoInsert);
    Place(portBox_, 96, 14, 329, 24);
    KeepStyleHeight(portBox_);

    portLabel_ = new QLabel(QStringLiteral("Comport:"), panel_);
    portLabel_->setObjectName(QStringLiteral("portLabel"));
    portLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Derived from the box after KeepStyleHeight, so the label shares the box's top and height and
    // ends where the box begins.
    portLabel_->setGeometry(FromDesign120(16), portBox_->y(), portBox_->x() - FromDesign120(16),
                            portBox_->height());

    progressBar_ = new QProgressBar(panel_);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    // The percentage stands in the bar itself: a narrow task bar cuts the title short.
    progressBar_->setTextVisible(true);
    progressBar_->setFormat(kProgressFormat);
    progressBar_->setAlignment(Qt::AlignCenter);
    Place(progressBar_, 16, 57, 409, 33);

    updateButton_ = new QPushButton(QStringLiteral("Update"), panel_);
    updateButton_->setObjectName(QStringLiteral("updateButton"));
    Place(updateButton_, 50, 107, 141, 41);
    fileButton_ = new QPushButton(QStringLiteral("File"), panel_);
    fileButton_->setObjectName(QStringLiteral("fileButton"));
    // Only a starting place: ApplyUserLevelLayout sets File's width and position, and hides it
    // unless the file functions are on.
    Place(fileButton_, 126, 107, 65, 41);
    closeButton_ = new QPushButton(QStringLiteral("Close"), panel_);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    Place(closeButton_, 250, 107, 139, 41);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), panel_);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    // Cancel sits exactly where Close is. SetIdle and ShowRunStarting show one and hide the other,
    // so they never appear together.
    Place(cancelButton_, 250, 107, 139, 41);
    cancelButton_->hide();

    readInfoOnlyBox_ = new QCheckBox(QStringLiteral("Read info only"), panel_);
    readInfoOnlyBox_->setObjectName(QStringLiteral("readInfoOnlyBox"));
    Place(readInfoOnlyBox_, 32, 168, 145, 17);
    KeepStyleHeight(readInfoOnlyBox_);
    // Widened to its size hint when the caption needs more than the design's 145 units; it is
    // never narrowed.
    readInfoOnlyBox_->resize(
        std::max(readInfoOnlyBox_->width(), readInfoOnlyBox_->sizeHint().width()),
        readInfoOnlyBox_->height());

    statusBar_ = statusBar();
    statusBar_->setObjectName(QStringLiteral("statusBar"));
    statusBar_->setSizeGripEnabled(false);
    statusText_ = new QLabel(statusBar_);
    statusText_->setObjectName(QStringLiteral("statusText"));
    // Stretch 1 lets the label take the whole status bar.
    statusBar_->addWidget(statusText_, 1);

    connect(updateButton_, &QPushButton::clicked, this, &MainWindow::OnUpdateClicked);
    connect(fileButton_, &QPushButton::clicked, this, &MainWindow::OnFileClicked);
    connect(closeButton_, &QPushButton::clicked, this, &MainWindow::OnCloseClicked);
    connect(cancelButton_, &QPushButton::clicked, this, &MainWindow::OnCancelClicked);
    connect(firmwareAction_, &QAction::triggered, this, &MainWindow::OnFirmwareOverviewClicked);
    connect(fileVersionAction_, &QAction::triggered, this, &MainWindow::OnFileVersionClicked);
}

void MainWindow::ApplyStartupSettings() {
    setWindowTitle(QString::fromLatin1(kAppTitle));
    // The confirmation title and button captions are fixed by WindowPlatform::confirm.
    openDialogPath_ = QCoreApplication::instance() != nullptr
                          ? QCoreApplication::applicationFilePath()
                          : QString();

    const bool internal = IsInternalMode();
    readInfoOnlyBox_->setChecked(false);
    readInfoOnlyBox_->setVisible(internal);
    // options_ must be parsed before ApplyUserLevelLayout, which reads the user level from it.
    options_ = ParseStartupOptions(internal, setup_.args);
    ApplyUserLevelLayout();

    // The window takes the size of its panel, menu and status bar, and keeps it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    layout()->activate();

    FillPorts();
    // The status shows "F" from the start when the format option is on.
    ShowStatus(options_.update.format ? "F" : "");
    SetIdle();
}

void MainWindow::ApplyUserLevelLayout() {
    // With file functions, Update and File each take half of Close's width: a Close of 139 gives
    // two buttons of 69, and File starts 8 pixels after Update's right edge. Without them, Update
    // takes Close's full width.
    const bool fileFunctions = options_.userLevel == USER_INTERNAL_FILES;
    fileVersionAction_->setVisible(fileFunctions);
    fileButton_->setVisible(fileFunctions);
    if (fileFunctions) {
        const int half = closeButton_->width() / 2;
        updateButton_->resize(half, updateButton_->height());
        fileButton_->resize(half, fileButton_->height());
        fileButton_->move(updateButton_->x() + updateButton_->width() + 8, fileButton_->y());
    } else {
        updateButton_->resize(closeButton_->width(), updateButton_->height());
    }
}

void MainWindow::FillPorts() {
    std::vector<std::string> ports;
    try {
        // Any exception leaves ports empty.
        ports = setup_.platform.listPorts();
    } catch (...) {
        // A device map that cannot be read gives an empty list, as a missing one does.
    }
    const std::string& preferred = setup_.preferredPort;
    if (!preferred.empty()) {
        // The preferred port is taken out wherever it stands and put first, so it is listed once
        // even if the system lists it too: ["COM1", "COM3"] with "COM3" preferred gives ["COM3",
        // "COM1"]. A preferred port the system does not list is still added.
        ports.erase(std::remove(ports.begin(), ports.end(), preferred), ports.end());
        ports.insert(ports.begin(), preferred);
    }
    portBox_->clear();
    for (const std::string& port : ports)
        portBox_->addItem(ToQString(port));
    // An empty list leaves nothing selected.
    portBox_->setCurrentIndex(ports.empty() ? -1 : 0);
}

void MainWindow::AttachWindows(OverviewWindow* info, ReportWindow* protocol) {
    overview_ = info;
    report_ = protocol;
    // Either window may be null; Report, Clear, Execute and the docking all check before use.
    DockReportWindow();
}

// Used for every slot and event handler, so an exception thrown by any of them becomes a message
// box.
template <class Handler> void MainWindow::Guarded(Handler&& handler) {
    // Nothing may reach the event loop: an unexpected failure is shown and the window goes on.
    try {
        handler();
    } catch (const std::exception& e) {
        ShowMessageBox(e.what());
    } catch (...) {
        ShowMessageBox("Fatal Exception has occurred!");
    }
}

bool MainWindow::Confirm(const char* question) {
    return setup_.platform.confirm(this, QString::fromLatin1(question));
}

void MainWindow::SetApplicationTitle(const QString& title) {
    // Stored even when there is no native window yet; ShowMessageBox uses it as the message title.
    applicationTitle_ = title;
    // The desktop's task bar shows the window's title: the caption, followed by the
    // application title (the progress) while it differs from the caption.
    if (QWindow* handle = windowHandle()) {
        const QString caption = windowTitle();
        // A caption of "X" and a title of "45%" give "X — 45%". A title equal to the caption gives
        // the caption alone.
        handle->setTitle(title == caption ? caption : caption + QStringLiteral(" \u2014 ") + title);
    }
}

void MainWindow::SetBusyCursor(bool busy) {
    // Qt stacks override cursors, so the flag keeps every set matched by exactly one restore.
    if (busy == busyCursor_)
        return;
    busyCursor_ = busy;
    if (busy)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QApplication::restoreOverrideCursor();
}

void MainWindow::SetFileFunctionsEnabled(bool enabled) {
    // A second run, or a new slot 0 under a running one, must not be possible.
    fileButton_->setEnabled(enabled);
    fileVersionAction_->setEnabled(enabled);
}

void MainWindow::SetIdle() {
    // Undoes each change made by ShowRunStarting and puts the plain title back in the task bar.
    updateButton_->setEnabled(true);
    closeButton_->setVisible(true);
    cancelButton_->setVisible(false);
    portBox_->setEnabled(true);
    SetFileFunctionsEnabled(true);
    SetBusyCursor(false);
    busy_ = false;
    SetApplicationTitle(QString::fromLatin1(kAppTitle));
}

UpdateSettings MainWindow::ShowRunStarting(bool useLoadedFile) {
    // The port text is read at each start, so an automatic repeat reports the port the box shows
    // at that moment.
    const std::string text = QString::asprintf("Start at serial port \"%s\"",
                                               portBox_->currentText().toUtf8().constData())
                                 .toStdString();
    Report(text);
    ShowStatus(text);
    // Read at every start, the automatic repeats included.
    UpdateSettings settings = options_.update;
    settings.readInfoOnly = readInfoOnlyBox_->isChecked();
    settings.useLoadedFile = useLoadedFile;
    // Drops the reason left by an earlier port failure, so only this run's reason is reported.
    reasonPort_->Forget();
    // The format is set back because a cancelled run leaves "Cancelled" in the bar.
    progressBar_->setFormat(kProgressFormat);
    progressBar_->setValue(0);
    updateButton_->setEnabled(false);
    closeButton_->setVisible(false);
    cancelButton_->setVisible(true);
    portBox_->setEnabled(false);
    SetFileFunctionsEnabled(false);
    SetBusyCursor(true);
    busy_ = true;
    return settings;
}

void MainWindow::StartRun(bool useLoadedFile) {
    // port_ and catalogue_ were set by PrepareRun, which must succeed first.
    const UpdateSettings settings = ShowRunStarting(useLoadedFile);
    // The run gets a copy: loading another file cannot change it under way.
    controller_.Start(port_, settings, std::make_shared<const Catalogue>(catalogue_));
}

void MainWindow::RepeatRun() {
    // A repeat keeps the first start's choice of loaded file or built-in firmware.
    controller_.Repeat(ShowRunStarting(controller_.Settings().useLoadedFile));
}

bool MainWindow::PrepareRun(const std::string& fileName) {
    if (report_)
        report_->Clear();
    // The slot is reset before any loading. A failed load therefore leaves no slot selected and
    // port_ unchanged: with no reason given, the text is "Firmware file \"a.bin\" cannot be
    // read!".
    selectedSlot_ = kNoSlot;
    if (!fileName.empty()) {
        std::string reason;
        if (!LoadFirmwareFile(fileName, catalogue_.LoadedFile(), &reason)) {
            ReportRunNotStarted("Firmware file \"" + fileName + "\" cannot be read" +
                                (reason.empty() ? std::string("!") : ": " + reason));
            return false;
        }
        selectedSlot_ = 0;
    }
    // Fixed here for the whole run, including its repeats.
    port_ = portBox_->currentText().toStdString();
    return true;
}

void MainWindow::ReportRunNotStarted(const std::string& text) {
    Report(text);
    ShowStatus(text);
    ShowMessageBox(text);
}

void MainWindow::ShowStatus(const std::string& text) {
    statusText_->setText(ToQString(text));
    // The tooltip repeats the text, so a line too long for the bar can still be read.
    statusText_->setToolTip(ToQString(text));
}

void MainWindow::Report(const std::string& text) {
    if (report_)
        report_->Add(text);
}

void MainWindow::ShowMessageBox(const std::string& text) {
    // During a run applicationTitle_ holds the progress title, so message boxes carry it too.
    setup_.platform.message(this, applicationTitle_, ToQString(text));
}

void MainWindow::OnUpdateClicked() {
    Guarded([&] {
        if (IsBusy())
            return;
        // Asks only when UpdateQuestion returns a question; declining ends the click with nothing
        // changed.
        if (const auto question = UpdateQuestion(options_.update.format, options_.userLevel))
            if (!Confirm(question->c_str()))
                return;
        if (PrepareRun(""))
            StartRun(false);
    });
}

void MainWindow::OnFileClicked() {
    Guarded([&] {
        if (IsBusy())
            return;
        const QString fileName = setup_.platform.openFile(this, openDialogPath_);
        // A cancelled dialog gives an empty name, and nothing else happens.
        if (fileName.isEmpty())
            return;
        if (PrepareRun(fileName.toStdString()))
            StartRun(true);
    });
}

void MainWindow::OnCancelClicked() {
    // The run ends at its next exchange try or pause. During the pause before a repeated run the
    // click counts for that run, just as it would if the pause had held the click back until
    // the run was started.
    controller_.Cancel();
}

void MainWindow::OnCloseClicked() {
    close();
}

void MainWindow::OnFirmwareOverviewClicked() {
    Guarded([&] {
        if (!overview_)
            return;
        const QRect outer = frameGeometry();
        // The overview is offered half as wide again as the main window: an outer width of 400
        // gives 600.
        overview_->Execute(catalogue_, selectedSlot_, outer.left(), outer.top(),
                           outer.width() * 3 / 2, outer.height());
    });
}

void MainWindow::OnFileVersionClicked() {
    Guarded([&] {
        if (IsBusy())
            return;
        const QString fileName = setup_.platform.openFile(this, openDialogPath_);
        if (fileName.isEmpty())
            return;
        std::error_code error;
        // A file that does not exist, or cannot be checked, is ignored without a message.
        if (!std::filesystem::exists(fileName.toStdString(), error))
            return;
        try {
            // Only the header is read into the loaded-file slot. The overview then shows it as
            // slot 0.
            LoadFirmwareHeader(fileName.toStdString(), catalogue_.LoadedFile().header);
        } catch (const std::exception& e) {
            ShowMessageBox(e.what());
            return;
        }
        selectedSlot_ = 0;
        OnFirmwareOverviewClicked();
    });
}

void MainWindow::OnPortsChanged() {
    Guarded([&] {
        // The text stays: a refill must not take away the port the user has chosen or typed.
        const QString text = portBox_->currentText();
        const std::vector<std::string> ports = setup_.platform.listPorts();
        portBox_->clear();
        for (const std::string& port : ports)
            portBox_->addItem(ToQString(port));
        portBox_->setCurrentIndex(-1);
        portBox_->setEditText(text);
        // The popup is reopened only while the application is active and the box is enabled (not
        // during a run), so a fresh list appears without stealing focus.
        if (setup_.platform.isApplicationActive() && portBox_->isEnabled()) {
            portBox_->hidePopup();
            portBox_->update();
            portBox_->showPopup();
        }
    });
}

void MainWindow::HandleNotification(int32_t code, int32_t value) {
    const std::string port = portBox_->currentText().toStdString();
    // The controller handles every notification. An unknown one (known false) changes nothing in
    // the window, including the next-step switch.
    RunController::Step step = controller_.Handle({code, value}, port);
    NotificationOutcome& outcome = step.shown;
    AddPortPermissionHint(outcome, code, value, port);
    if (!outcome.known)
        return;
    selectedSlot_ = controller_.ChosenSlot();
    if (outcome.progress)
        progressBar_->setValue(std::clamp(*outcome.progress, 0, 100));
    if (outcome.setIdle)
        SetIdle();
    if (outcome.beep)
        setup_.platform.beep();
    // The outcome decides which comes first, the status line or the report line.
    if (outcome.statusBeforeReport) {
        if (outcome.status)
            ShowStatus(*outcome.status);
        if (outcome.report)
            Report(*outcome.report);
    } else {
        if (outcome.report)
            Report(*outcome.report);
        if (outcome.status)
            ShowStatus(*outcome.status);
    }
    if (outcome.title)
        SetApplicationTitle(ToQString(*outcome.title));
    if (code == NOTIFY_FAILURE && value == FAIL_CANCELLED)
        progressBar_->setFormat(QStringLiteral("Cancelled"));
    // The operating system's reason of a port that could not be opened or used.
    if (code == NOTIFY_FAILURE && (value == FAIL_PORT_OPEN || value == FAIL_PORT_IO))
        if (const auto reason = reasonPort_->Reason(port))
            Report(*reason);
    // Said once, where the user reads on: the report, and the status bar for the last word.
    if (step.next == RunController::Next::RepeatAfterPause &&
        controller_.Repeats() == kNoAnswerHintAfterRepeats)
        Report(kNoAnswerHint);
    if (step.next == RunController::Next::Finished && step.leftInBootloader) {
        Report(kWaitingInBootloaderText);
        ShowStatus(kWaitingInBootloaderText);
    }
    // The message comes last, after the report and status, so both are current when it appears.
    if (outcome.message)
        ShowMessageBox(*outcome.message);
    switch (step.next) {
    case RunController::Next::RepeatAfterPause:
        // The window stays busy through the pause. A timer instead of a sleep keeps the window
        // painted; Cancel and Close are still answered (see OnCancelClicked and closeEvent).
        repeatTimer_.start();
        // Only the timer is started; the controls stay busy until OnRepeatPauseElapsed calls
        // RepeatRun.
        break;
    case RunController::Next::RepeatNow:
        RepeatRun();
        break;
    case RunController::Next::None:
    case RunController::Next::Finished:
        break;
    }
}

void MainWindow::OnRepeatPauseElapsed() {
    Guarded([&] {
        // Also stops the timer when this slot is reached another way.
        repeatTimer_.stop();
        RepeatRun();
    });
}

bool MainWindow::event(QEvent* e) {
    if (e->type() == NotificationEvent::EventType()) {
        const auto* notify = static_cast<NotificationEvent*>(e);
        // Once closing has begun, notifications are consumed unhandled, so nothing touches the
        // hidden window while closeEvent waits for the run.
        if (closing_)
            return true;
        Guarded([&] { HandleNotification(notify->code, notify->value); });
        return true;
    }
    return QMainWindow::event(e);
}

bool MainWindow::MayClose() {
    // Closing when idle never asks.
    if (!busy_)
        return true;
    return Confirm(kCloseDuringRunQuestion);
}

void MainWindow::closeEvent(QCloseEvent* e) {
    bool canClose = true;
    // If the question throws, canClose stays true and the window still closes.
    Guarded([&] { canClose = MayClose(); });
    if (!canClose) {
        e->ignore();
        return;
    }
    e->accept();
    if (IsBusy()) {
        // Set before the wait, so notifications arriving during CancelAndWait are dropped by
        // event().
        closing_ = true;
        // The run reports to this window: it must end before the window goes away.
        repeatTimer_.stop();
        // Both windows disappear at once, while the wait takes up to kCloseWait.
        hide();
        if (report_)
            report_->hide();
        controller_.CancelAndWait(kCloseWait);
    }
}

void MainWindow::moveEvent(QMoveEvent* e) {
    QMainWindow::moveEvent(e);
    // Each move of the main window brings the report window along under it.
    DockReportWindow();
}

void MainWindow::showEvent(QShowEvent* e) {
    if (!placedOnce_) {
        placedOnce_ = true;
        // Centred on the primary screen's free area on the first show only: a free area from 0 to
        // 1919 by 0 to 1039 has centre (959, 519), so a 380 by 300 frame goes to (769, 369).
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect available = screen->availableGeometry();
            const QSize outer = frameGeometry().size();
            move(available.center().x() - outer.width() / 2,
                 available.center().y() - outer.height() / 2);
        }
    }
    QMainWindow::showEvent(e);
    DockReportWindow();
}

void MainWindow::DockReportWindow() {
    if (!report_)
        return;
    const QRect outer = frameGeometry();
    // The report window's top-left goes directly under the main window's frame, at the same left
    // edge.
    const QPoint below(outer.left(), outer.top() + outer.height());
    if (report_->frameGeometry().topLeft() == below) {
        // The counter resets only once the position matches, so every later move gets its full set
        // of rechecks.
        dockChecks_ = 0;
        return;
    }
    report_->move(below);
    // Until the window manager has framed both windows their frames are only guesses, and it
    // tells nobody when it has: look again shortly, a bounded number of times.
    if (dockChecks_ < kMaxDockChecks) {
        ++dockChecks_;
        QTimer::singleShot(kDockCheckMs, this, [this] { DockReportWindow(); });
    }
}

} // namespace klx
