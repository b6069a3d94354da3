#include "ui/MainWindow.h"

#include "bootloader/Options.h"
#include "firmware/Catalogue.h"
#include "link/CommThread.h"
#include "ui/DesignPixels.h"
#include "ui/InfoWindow.h"
#include "ui/ReportWindow.h"
#include "ui/WorkerEvents.h"
#include "ui/common/InternalMode.h"
#include "ui/common/NotificationTexts.h"
#include "ui/common/Options.h"
#include "ui/common/PortPermission.h"
#include "ui/common/Questions.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <exception>
#include <filesystem>

namespace klx {

namespace {

// How long closing the window waits for a cancelled worker: it ends at its next exchange try,
// but the 2000 ms pause after programming cannot be interrupted.
constexpr int32_t kCloseWaitMs = 5000;

constexpr int kMaxDockChecks = 10;
constexpr int kDockCheckMs = 150;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

void Place(QWidget* widget, int left, int top, int width, int height) {
    widget->setGeometry(FromDesign120(left), FromDesign120(top), FromDesign120(width),
                        FromDesign120(height));
}

// Design heights that are smaller than what the style needs for the font are raised to it.
void KeepStyleHeight(QWidget* widget) {
    const int needed = widget->sizeHint().height();
    if (widget->height() < needed)
        widget->resize(widget->width(), needed);
}

} // namespace

TfrmMain::TfrmMain(MainWindowSetup setup)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowCloseButtonHint),
      FSetup(std::move(setup)), FSink(std::make_shared<WindowNotificationSink>(this)) {
    setObjectName(QStringLiteral("frmMain"));
    FCommRestart.setSingleShot(true);
    FCommRestart.setInterval(COMM_RESTART_WAIT_MS);
    connect(&FCommRestart, &QTimer::timeout, this, &TfrmMain::CommRestartTimeout);
    CreateControls();
    FormCreate();
}

TfrmMain::~TfrmMain() {
    FCommRestart.stop();
    FSink->Detach();
    SetBusyCursor(false);
}

void TfrmMain::CreateControls() {
    MainMenu1 = menuBar();
    menInfo = MainMenu1->addMenu(QStringLiteral("Info"));
    menInfo->setObjectName(QStringLiteral("menInfo"));
    menInfoFirmware = menInfo->addAction(QStringLiteral("Firmware"));
    menInfoFirmware->setObjectName(QStringLiteral("menInfoFirmware"));
    menInfoFile = menInfo->addAction(QStringLiteral("File version"));
    menInfoFile->setObjectName(QStringLiteral("menInfoFile"));

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedSize(FromDesign120(444), FromDesign120(201));
    setCentralWidget(Panel1);

    Bevel1 = new QFrame(Panel1);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(0, 0, Panel1->width(), 2);

    cbxPort = new QComboBox(Panel1);
    cbxPort->setObjectName(QStringLiteral("cbxPort"));
    cbxPort->setEditable(true);
    cbxPort->setInsertPolicy(QComboBox::NoInsert);
    Place(cbxPort, 96, 14, 329, 24);
    KeepStyleHeight(cbxPort);

    Label1 = new QLabel(QStringLiteral("Comport:"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label1->setGeometry(FromDesign120(16), cbxPort->y(), cbxPort->x() - FromDesign120(16),
                        cbxPort->height());

    ProgressBar1 = new QProgressBar(Panel1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    Place(ProgressBar1, 16, 57, 409, 33);

    btnProg = new QPushButton(QStringLiteral("Update"), Panel1);
    btnProg->setObjectName(QStringLiteral("btnProg"));
    Place(btnProg, 50, 107, 141, 41);
    btnFile = new QPushButton(QStringLiteral("File"), Panel1);
    btnFile->setObjectName(QStringLiteral("btnFile"));
    Place(btnFile, 126, 107, 65, 41);
    btnClose = new QPushButton(QStringLiteral("Close"), Panel1);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    Place(btnClose, 250, 107, 139, 41);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), Panel1);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    Place(btnCancel, 250, 107, 139, 41);
    btnCancel->hide();

    chkReadInfoOnly = new QCheckBox(QStringLiteral("Read info only"), Panel1);
    chkReadInfoOnly->setObjectName(QStringLiteral("chkReadInfoOnly"));
    Place(chkReadInfoOnly, 32, 168, 145, 17);
    KeepStyleHeight(chkReadInfoOnly);
    chkReadInfoOnly->resize(std::max(chkReadInfoOnly->width(), chkReadInfoOnly->sizeHint().width()),
                            chkReadInfoOnly->height());

    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1Text = new QLabel(StatusBar1);
    StatusBar1Text->setObjectName(QStringLiteral("StatusBar1Text"));
    StatusBar1->addWidget(StatusBar1Text, 1);

    connect(btnProg, &QPushButton::clicked, this, &TfrmMain::btnProgClick);
    connect(btnFile, &QPushButton::clicked, this, &TfrmMain::btnFileClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmMain::btnCloseClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmMain::btnCancelClick);
    connect(menInfoFirmware, &QAction::triggered, this, &TfrmMain::menInfoFirmwareClick);
    connect(menInfoFile, &QAction::triggered, this, &TfrmMain::menInfoFileClick);
}

void TfrmMain::FormCreate() {
    setWindowTitle(QString::fromLatin1(APP_TITLE));
    // The confirmation title and button captions are fixed by WindowPlatform::confirm.
    FOpenDialogPath = QCoreApplication::instance() != nullptr
                          ? QCoreApplication::applicationFilePath()
                          : QString();

    const bool internal = IsInternalMode();
    chkReadInfoOnly->setChecked(false);
    chkReadInfoOnly->setVisible(internal);
    ApplyStartupOptions(internal, FSetup.args);
    ApplyUserLevelLayout();

    // The window takes the size of its panel, menu and status bar, and keeps it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    layout()->activate();

    FillPorts();
    ShowStatus(OptFormat ? "F" : "");
    SetIdle();
}

void TfrmMain::ApplyUserLevelLayout() {
    const bool fileFunctions = UserLevel == 2;
    menInfoFile->setVisible(fileFunctions);
    btnFile->setVisible(fileFunctions);
    if (fileFunctions) {
        const int half = btnClose->width() / 2;
        btnProg->resize(half, btnProg->height());
        btnFile->resize(half, btnFile->height());
        btnFile->move(btnProg->x() + btnProg->width() + 8, btnFile->y());
    } else {
        btnProg->resize(btnClose->width(), btnProg->height());
    }
}

void TfrmMain::FillPorts() {
    std::vector<std::string> ports;
    try {
        ports = FSetup.platform.listPorts();
    } catch (...) {
        // A device map that cannot be read gives an empty list, as a missing one does.
    }
    const std::string& preferred = FSetup.preferredPort;
    if (!preferred.empty()) {
        ports.erase(std::remove(ports.begin(), ports.end(), preferred), ports.end());
        ports.insert(ports.begin(), preferred);
    }
    cbxPort->clear();
    for (const std::string& port : ports)
        cbxPort->addItem(Q(port));
    cbxPort->setCurrentIndex(ports.empty() ? -1 : 0);
}

void TfrmMain::AttachWindows(TfrmInfo* info, TfrmProtocol* protocol) {
    FInfo = info;
    FProtocol = protocol;
    WMMove();
}

template <class Handler> void TfrmMain::Guarded(Handler&& handler) {
    // Nothing may reach the event loop: an unexpected failure is shown and the window goes on.
    try {
        handler();
    } catch (const std::exception& e) {
        ShowMessageBox(e.what());
    } catch (...) {
        ShowMessageBox("Fatal Exception has occurred!");
    }
}

bool TfrmMain::Confirm(const char* question) {
    return FSetup.platform.confirm(this, QString::fromLatin1(question));
}

void TfrmMain::SetApplicationTitle(const QString& title) {
    FApplicationTitle = title;
    // The desktop's task bar shows the window's title: the caption, followed by the
    // application title (the progress) while it differs from the caption.
    if (QWindow* handle = windowHandle()) {
        const QString caption = windowTitle();
        handle->setTitle(title == caption ? caption : caption + QStringLiteral(" \u2014 ") + title);
    }
}

void TfrmMain::SetBusyCursor(bool busy) {
    if (busy == FBusyCursor)
        return;
    FBusyCursor = busy;
    if (busy)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QApplication::restoreOverrideCursor();
}

void TfrmMain::SetFileFunctionsEnabled(bool enabled) {
    // A second worker, or a new slot 0 under a running one, must not be possible.
    btnFile->setEnabled(enabled);
    menInfoFile->setEnabled(enabled);
}

void TfrmMain::SetIdle() {
    btnProg->setEnabled(true);
    btnClose->setVisible(true);
    btnCancel->setVisible(false);
    cbxPort->setEnabled(true);
    SetFileFunctionsEnabled(true);
    SetBusyCursor(false);
    FCommThread = nullptr;
    SetApplicationTitle(QString::fromLatin1(APP_TITLE));
}

void TfrmMain::StartRun(int32_t cmd) {
    StartRunWithCancelState(cmd, false);
}

void TfrmMain::StartRunWithCancelState(int32_t cmd, bool cancelRequested) {
    const std::string text = QString::asprintf("Start at serial port \"%s\"",
                                               cbxPort->currentText().toUtf8().constData())
                                 .toStdString();
    Report(text);
    ShowStatus(text);
    ReadInfoOnly = chkReadInfoOnly->isChecked();
    ProgressBar1->setValue(0);
    btnProg->setEnabled(false);
    btnClose->setVisible(false);
    btnCancel->setVisible(true);
    cbxPort->setEnabled(false);
    SetFileFunctionsEnabled(false);
    SetBusyCursor(true);
    CancelRequested = cancelRequested;
    try {
        std::unique_ptr<TCommThread> worker = CommThreadClass(FSink, cmd, FPort);
        FCommThread = worker.get();
        FSetup.platform.startWorker(std::move(worker));
    } catch (...) {
        // No worker runs, so no final notification will come: end the run as a failed one.
        FCommThread = nullptr;
        WMWorkerNotify(NOTIFY_FAILURE, 0);
    }
}

bool TfrmMain::PrepareRun(const std::string& fileName) {
    if (FProtocol)
        FProtocol->Clear();
    SelectedFirmware = -1;
    if (!fileName.empty()) {
        std::string reason;
        if (!LoadFirmwareFile(fileName, &reason)) {
            ReportRunNotStarted("Firmware file \"" + fileName + "\" cannot be read" +
                                (reason.empty() ? std::string("!") : ": " + reason));
            return false;
        }
    }
    FPort = cbxPort->currentText().toStdString();
    return true;
}

void TfrmMain::ReportRunNotStarted(const std::string& text) {
    Report(text);
    ShowStatus(text);
    ShowMessageBox(text);
}

void TfrmMain::ShowStatus(const std::string& text) {
    StatusBar1Text->setText(Q(text));
    StatusBar1Text->setToolTip(Q(text));
}

void TfrmMain::Report(const std::string& text) {
    if (FProtocol)
        FProtocol->Add(text);
}

void TfrmMain::ShowMessageBox(const std::string& text) {
    FSetup.platform.message(this, FApplicationTitle, Q(text));
}

void TfrmMain::btnProgClick() {
    Guarded([&] {
        if (IsBusy())
            return;
        if (const auto question = UpdateQuestion(OptFormat, UserLevel))
            if (!Confirm(question->c_str()))
                return;
        if (PrepareRun(""))
            StartRun(0);
    });
}

void TfrmMain::btnFileClick() {
    Guarded([&] {
        if (IsBusy())
            return;
        const QString fileName = FSetup.platform.openFile(this, FOpenDialogPath);
        if (fileName.isEmpty())
            return;
        if (PrepareRun(fileName.toStdString()))
            StartRun(0);
    });
}

void TfrmMain::btnCancelClick() {
    CancelRequested = true;
    // During the pause before a repeated run the click counts for that run, just as it would
    // if the pause had held the click back until the run was started.
    if (FCommRestart.isActive())
        FSavedCancel = true;
}

void TfrmMain::btnCloseClick() {
    close();
}

void TfrmMain::menInfoFirmwareClick() {
    Guarded([&] {
        if (!FInfo)
            return;
        const QRect outer = frameGeometry();
        FInfo->Execute(outer.left(), outer.top(), outer.width() * 3 / 2, outer.height());
    });
}

void TfrmMain::menInfoFileClick() {
    Guarded([&] {
        if (IsBusy())
            return;
        const QString fileName = FSetup.platform.openFile(this, FOpenDialogPath);
        if (fileName.isEmpty())
            return;
        std::error_code error;
        if (!std::filesystem::exists(fileName.toStdString(), error))
            return;
        try {
            LoadFirmwareHeader(fileName.toStdString());
        } catch (const std::exception& e) {
            ShowMessageBox(e.what());
            return;
        }
        menInfoFirmwareClick();
    });
}

void TfrmMain::WMDeviceChange() {
    Guarded([&] {
        // The text stays: a refill must not take away the port the user has chosen or typed.
        const QString text = cbxPort->currentText();
        const std::vector<std::string> ports = FSetup.platform.listPorts();
        cbxPort->clear();
        for (const std::string& port : ports)
            cbxPort->addItem(Q(port));
        cbxPort->setCurrentIndex(-1);
        cbxPort->setEditText(text);
        if (FSetup.platform.isApplicationActive() && cbxPort->isEnabled()) {
            cbxPort->hidePopup();
            cbxPort->update();
            cbxPort->showPopup();
        }
    });
}

void TfrmMain::WMWorkerNotify(int32_t code, int32_t value) {
    const std::string port = cbxPort->currentText().toStdString();
    NotificationOutcome outcome = DescribeNotification(code, value, port);
    AddPortPermissionHint(outcome, code, value, port);
    if (!outcome.known)
        return;
    if (outcome.progress)
        ProgressBar1->setValue(std::clamp(*outcome.progress, 0, 100));
    if (outcome.setIdle)
        SetIdle();
    if (outcome.beep)
        FSetup.platform.beep();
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
        SetApplicationTitle(Q(*outcome.title));
    if (outcome.message)
        ShowMessageBox(*outcome.message);
    switch (outcome.restart) {
    case RestartKind::Communication:
        StartCommRestart(value);
        break;
    case RestartKind::Programming:
        StartRun(0);
        break;
    case RestartKind::None:
        break;
    }
}

void TfrmMain::StartCommRestart(int32_t cmd) {
    // The window stays busy through the pause. A timer instead of a sleep keeps the window
    // painted; Cancel and Close are still answered (see btnCancelClick and closeEvent).
    FSavedCancel = CancelRequested;
    FCommRestartCmd = cmd;
    FCommRestart.start();
}

void TfrmMain::CommRestartTimeout() {
    Guarded([&] {
        FCommRestart.stop();
        // The worker starts with the saved state already in place, so a Cancel pressed before
        // the restart is sure to end the new run at its first exchange.
        StartRunWithCancelState(FCommRestartCmd, FSavedCancel);
        CancelRequested = FSavedCancel;
    });
}

bool TfrmMain::event(QEvent* e) {
    if (e->type() == WorkerNotifyEvent::EventType()) {
        const auto* notify = static_cast<WorkerNotifyEvent*>(e);
        if (FClosing)
            return true;
        Guarded([&] { WMWorkerNotify(notify->code, notify->value); });
        return true;
    }
    return QMainWindow::event(e);
}

bool TfrmMain::FormCloseQuery() {
    if (FCommThread == nullptr)
        return true;
    return Confirm(CLOSE_DURING_RUN_QUESTION);
}

void TfrmMain::closeEvent(QCloseEvent* e) {
    bool canClose = true;
    Guarded([&] { canClose = FormCloseQuery(); });
    if (!canClose) {
        e->ignore();
        return;
    }
    e->accept();
    if (IsBusy()) {
        FClosing = true;
        // The worker reads the catalogue and the options: it must end before they go away.
        FCommRestart.stop();
        CancelRequested = true;
        hide();
        if (FProtocol)
            FProtocol->hide();
        TCommThread::WaitForWorkers(kCloseWaitMs);
    }
}

void TfrmMain::moveEvent(QMoveEvent* e) {
    QMainWindow::moveEvent(e);
    WMMove();
}

void TfrmMain::showEvent(QShowEvent* e) {
    if (!FPlacedOnce) {
        FPlacedOnce = true;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect available = screen->availableGeometry();
            const QSize outer = frameGeometry().size();
            move(available.center().x() - outer.width() / 2,
                 available.center().y() - outer.height() / 2);
        }
    }
    QMainWindow::showEvent(e);
    WMMove();
}

void TfrmMain::WMMove() {
    if (!FProtocol)
        return;
    const QRect outer = frameGeometry();
    const QPoint below(outer.left(), outer.top() + outer.height());
    if (FProtocol->frameGeometry().topLeft() == below) {
        FDockChecks = 0;
        return;
    }
    FProtocol->move(below);
    // Until the window manager has framed both windows their frames are only guesses, and it
    // tells nobody when it has: look again shortly, a bounded number of times.
    if (FDockChecks < kMaxDockChecks) {
        ++FDockChecks;
        QTimer::singleShot(kDockCheckMs, this, [this] { WMMove(); });
    }
}

} // namespace klx
