#include "ui/qt/MainWindow.h"

#include "app/MainWindowSetup.h"
#include "app/StationSetup.h"

#include "app/FirmwareTrust.h"
#include "app/InternalMode.h"
#include "app/NotificationTexts.h"
#include "app/RunLog.h"
#include "klx/Version.h"
#include "ui/qt/DesignPixels.h"
#include "ui/qt/OverviewWindow.h"
#include "ui/qt/ReportWindow.h"
#include "ui/qt/RunEvents.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QWindow>

#include <algorithm>

namespace klx {

namespace {

// The file types the open dialog offers; the first is in force when it opens.
const QString kFirmwareFileFilter = QStringLiteral("Firmware files (*.klx);;All files (*)");

// The bar's text while a run goes on.
const QString kProgressFormat = QStringLiteral("%p%");

constexpr int kMaxDockChecks = 10;
constexpr int kDockCheckMs = 150;

QString ToQString(const std::string& text) {
    return QString::fromStdString(text);
}

void Place(QWidget* widget, int left, int top, int width, int height) {
    widget->setGeometry(FromDesign120(left), FromDesign120(top), FromDesign120(width),
                        FromDesign120(height));
}

// A button of the row below the bar, at design position left with design width.
QPushButton* AddButton(QWidget* panel, const char* text, const char* name, int left, int width) {
    auto* button = new QPushButton(QString::fromLatin1(text), panel);
    button->setObjectName(QString::fromLatin1(name));
    Place(button, left, 107, width, 41);
    return button;
}

// Design heights that are smaller than what the style needs for the font are raised to it.
void KeepStyleHeight(QWidget* widget) {
    const int needed = widget->sizeHint().height();
    if (widget->height() < needed)
        widget->resize(widget->width(), needed);
}

} // namespace

MainWindow::MainWindow(MainWindowSetup setup)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowCloseButtonHint),
      setup_(std::move(setup)), sink_(std::make_shared<WindowNotificationSink>(this)) {
    setObjectName(QStringLiteral("mainWindow"));
    repeatTimer_.setSingleShot(true);
    repeatTimer_.setInterval(kCommRestartWaitMs);
    connect(&repeatTimer_, &QTimer::timeout, this, &MainWindow::OnRepeatPauseElapsed);
    CreateControls();

    setWindowTitle(QString::fromLatin1(kAppTitle));
    // The confirmation title and button captions are fixed by WindowPlatform::confirm.
    // The open dialog starts beside the program with no file chosen: a file name there would
    // be loaded by a mere Enter.
    openDialogFolder_ = QCoreApplication::instance() != nullptr
                            ? QCoreApplication::applicationDirPath()
                            : QString();
    MainWindowParts parts = MakeMainWindowSetup(setup_.args, setup_.preferredPort, sink_);
    MainWindowModelSetup& model = parts.setup;
    userSettings_ = std::move(parts.userSettings);
    model.listPorts = setup_.platform.listPorts;
    model.env = setup_.env;
    model_ =
        std::make_unique<MainWindowModel>(static_cast<MainWindowView&>(*this), std::move(model));

    readInfoOnlyBox_->setChecked(false);
    ApplyUserLevelLayout(model_->State().fileFunctionsShown);
    // The window takes the size of its panel, menu and status bar, and keeps it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    layout()->activate();
    model_->Show();
}

MainWindow::~MainWindow() {
    repeatTimer_.stop();
    sink_->Detach();
    // The run ends before the widgets it would be drawn on go away.
    model_.reset();
    SetBusyCursor(false);
}

void MainWindow::CreateControls() {
    menuBar_ = menuBar();
    // Every menu and item has its letter (Alt+I, then F, V, S or C), and F10 opens the menu: the
    // technician's functions need no mouse.
    infoMenu_ = menuBar_->addMenu(QStringLiteral("&Info"));
    infoMenu_->setObjectName(QStringLiteral("infoMenu"));
    firmwareAction_ = infoMenu_->addAction(QStringLiteral("&Firmware"));
    firmwareAction_->setObjectName(QStringLiteral("firmwareAction"));
    fileVersionAction_ = infoMenu_->addAction(QStringLiteral("File &version"));
    fileVersionAction_->setObjectName(QStringLiteral("fileVersionAction"));
    // The production bench, for the technician who sets it up.
    stationAction_ = infoMenu_->addAction(QStringLiteral("&Station view"));
    stationAction_->setObjectName(QStringLiteral("stationAction"));
    checkPortAction_ = infoMenu_->addAction(QStringLiteral("&Check port"));
    checkPortAction_->setObjectName(QStringLiteral("checkPortAction"));
    auto* openMenu = new QAction(this);
    openMenu->setObjectName(QStringLiteral("openMenuAction"));
    openMenu->setShortcut(QKeySequence(Qt::Key_F10));
    addAction(openMenu);
    connect(openMenu, &QAction::triggered, this, [this] {
        menuBar_->setActiveAction(infoMenu_->menuAction());
        infoMenu_->setActiveAction(infoMenu_->actions().value(0));
    });

    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("panel"));
    panel_->setFixedSize(FromDesign120(444), FromDesign120(201));
    setCentralWidget(panel_);

    topLine_ = new QFrame(panel_);
    topLine_->setObjectName(QStringLiteral("topLine"));
    topLine_->setFrameShape(QFrame::HLine);
    topLine_->setFrameShadow(QFrame::Sunken);
    topLine_->setGeometry(0, 0, panel_->width(), 2);

    portBox_ = new QComboBox(panel_);
    portBox_->setObjectName(QStringLiteral("portBox"));
    portBox_->setEditable(true);
    portBox_->setInsertPolicy(QComboBox::NoInsert);
    Place(portBox_, 96, 14, 329, 24);
    KeepStyleHeight(portBox_);

    portLabel_ = new QLabel(QStringLiteral("Comport:"), panel_);
    portLabel_->setObjectName(QStringLiteral("portLabel"));
    portLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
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

    updateButton_ = AddButton(panel_, "Update", "updateButton", 50, 141);
    fileButton_ = AddButton(panel_, "File", "fileButton", 126, 65);
    closeButton_ = AddButton(panel_, "Close", "closeButton", 250, 139);
    cancelButton_ = AddButton(panel_, "Cancel", "cancelButton", 250, 139);
    cancelButton_->hide();

    readInfoOnlyBox_ = new QCheckBox(QStringLiteral("Read info only"), panel_);
    readInfoOnlyBox_->setObjectName(QStringLiteral("readInfoOnlyBox"));
    Place(readInfoOnlyBox_, 32, 168, 145, 17);
    KeepStyleHeight(readInfoOnlyBox_);
    readInfoOnlyBox_->resize(
        std::max(readInfoOnlyBox_->width(), readInfoOnlyBox_->sizeHint().width()),
        readInfoOnlyBox_->height());

    statusBar_ = statusBar();
    statusBar_->setObjectName(QStringLiteral("statusBar"));
    statusBar_->setSizeGripEnabled(false);
    statusText_ = new QLabel(statusBar_);
    statusText_->setObjectName(QStringLiteral("statusText"));
    // It names ports and files: outside text, never markup.
    statusText_->setTextFormat(Qt::PlainText);
    statusBar_->addWidget(statusText_, 1);

    connect(updateButton_, &QPushButton::clicked, this, &MainWindow::OnUpdateClicked);
    connect(fileButton_, &QPushButton::clicked, this, &MainWindow::OnFileClicked);
    connect(closeButton_, &QPushButton::clicked, this, &MainWindow::OnCloseClicked);
    connect(cancelButton_, &QPushButton::clicked, this, &MainWindow::OnCancelClicked);
    connect(readInfoOnlyBox_, &QCheckBox::toggled, this,
            [this](bool checked) { model_->OnReadInfoOnlyChanged(checked); });
    connect(firmwareAction_, &QAction::triggered, this, &MainWindow::OnFirmwareOverviewClicked);
    connect(fileVersionAction_, &QAction::triggered, this, &MainWindow::OnFileVersionClicked);
    connect(stationAction_, &QAction::triggered, this, &MainWindow::stationRequested);
    connect(checkPortAction_, &QAction::triggered, this, &MainWindow::OnCheckPortClicked);
}

void MainWindow::ApplyUserLevelLayout(bool fileFunctions) {
    fileVersionAction_->setVisible(fileFunctions);
    stationAction_->setVisible(model_->Options().userLevel != UserLevel::Normal);
    // The report the findings go to is shown in the internal mode.
    checkPortAction_->setVisible(model_->Options().userLevel > UserLevel::Normal);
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

void MainWindow::AttachWindows(OverviewWindow* info, ReportWindow* protocol) {
    overview_ = info;
    report_ = protocol;
    DockReportWindow();
}

void MainWindow::SetApplicationTitle(const QString& title) {
    applicationTitle_ = title;
    // The desktop's task bar shows the window's title: the caption, followed by the
    // application title (the progress) while it differs from the caption.
    if (QWindow* handle = windowHandle()) {
        const QString caption = windowTitle();
        handle->setTitle(title == caption ? caption : caption + QStringLiteral(" \u2014 ") + title);
    }
}

void MainWindow::SetBusyCursor(bool busy) {
    if (busy == busyCursor_)
        return;
    busyCursor_ = busy;
    if (busy)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QApplication::restoreOverrideCursor();
}

QString MainWindow::StatusText() const {
    return statusText_->text();
}

std::string MainWindow::PortText() const {
    return portBox_->currentText().toStdString();
}

bool MainWindow::PrepareRun(const std::string& fileName) {
    return model_->PrepareRun(PortText(), fileName);
}

void MainWindow::OnUpdateClicked() {
    model_->OnUpdateClicked(PortText());
}

void MainWindow::OnFileClicked() {
    model_->OnFileClicked(PortText());
}

void MainWindow::Render(const MainWindowState& state) {
    updateButton_->setEnabled(state.updateEnabled);
    closeButton_->setVisible(!state.cancelShown);
    cancelButton_->setVisible(state.cancelShown);
    portBox_->setEnabled(state.portBoxEnabled);
    fileButton_->setEnabled(state.fileFunctionsEnabled);
    fileVersionAction_->setEnabled(state.fileFunctionsEnabled);
    stationAction_->setEnabled(
        StationViewMayOpen(model_->Options().userLevel, model_->IsBusy(), false));
    readInfoOnlyBox_->setVisible(state.readInfoOnlyShown);
    // As a run starts, the focus leaves the controls that stay enabled and would change the run
    // (Read info only, where it lands once Update is disabled): the panel takes it, where Enter
    // does nothing while Update is disabled and Tab reaches Cancel. Not Cancel itself, so that a
    // second Enter does not end the run.
    if (state.cancelShown && !cancelShown_ && focusWidget() != cancelButton_)
        panel_->setFocus(Qt::OtherFocusReason);
    cancelShown_ = state.cancelShown;
    progressBar_->setValue(state.progress);
    progressBar_->setFormat(state.barText.empty() ? kProgressFormat : ToQString(state.barText));
    statusText_->setText(ToQString(state.status));
    statusText_->setToolTip(ToQString(state.status));
    SetApplicationTitle(ToQString(state.applicationTitle));
    SetBusyCursor(state.busyCursor);
}

void MainWindow::ShowPorts(const PortBoxContent& content) {
    portBox_->clear();
    for (const std::string& port : content.ports)
        portBox_->addItem(ToQString(port));
    portBox_->setCurrentIndex(content.chosen);
    if (content.chosen < 0)
        portBox_->setEditText(ToQString(content.text));
    if (content.reopenList && setup_.platform.isApplicationActive()) {
        portBox_->hidePopup();
        portBox_->update();
        portBox_->showPopup();
    }
}

void MainWindow::AddReportLine(const std::string& text) {
    if (report_)
        report_->Add(text);
}

void MainWindow::ClearReport() {
    if (report_)
        report_->Clear();
}

bool MainWindow::Ask(const Question& question) {
    return setup_.platform.confirm(this, question);
}

void MainWindow::ShowMessage(const std::string& title, const std::string& text) {
    setup_.platform.message(this, ToQString(title), ToQString(text));
}

void MainWindow::Beep() {
    setup_.platform.beep();
}

std::string MainWindow::ChooseFirmwareFile() {
    return setup_.platform.openFile(this, openDialogFolder_, kFirmwareFileFilter).toStdString();
}

void MainWindow::ShowOverview(const Catalogue& catalogue, int32_t selectedSlot) {
    if (!overview_)
        return;
    const QRect outer = frameGeometry();
    overview_->Execute(catalogue, selectedSlot, outer.left(), outer.top(), outer.height());
}

void MainWindow::StartRepeatTimer(int32_t ms) {
    // A timer instead of a sleep keeps the window painted.
    repeatTimer_.start(ms);
}

void MainWindow::StopRepeatTimer() {
    repeatTimer_.stop();
}

void MainWindow::OnPortsChanged() {
    model_->OnPortsChanged(PortText());
}

bool MainWindow::event(QEvent* e) {
    if (e->type() == NotificationEvent::EventType()) {
        const auto* notify = static_cast<NotificationEvent*>(e);
        model_->OnNotification(notify->code, notify->value);
        return true;
    }
    return QMainWindow::event(e);
}

void MainWindow::keyPressEvent(QKeyEvent* e) {
    // Enter presses the focused button, and Update wherever else the focus is, as in a dialog.
    // Outside a dialog a button leaves Enter to its window, and so do the port box and the box.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        QPushButton* button = focused != nullptr ? focused : updateButton_;
        if (button->isVisible() && button->isEnabled())
            button->click();
        e->accept();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

void MainWindow::closeEvent(QCloseEvent* e) {
    if (!model_->MayClose()) {
        e->ignore();
        return;
    }
    e->accept();
    if (model_->IsBusy()) {
        hide();
        if (report_)
            report_->hide();
        model_->Closing();
    }
}

void MainWindow::Terminate() {
    hide();
    if (report_)
        report_->hide();
    model_->Closing();
    QCoreApplication::quit();
}

void MainWindow::moveEvent(QMoveEvent* e) {
    QMainWindow::moveEvent(e);
    DockReportWindow();
}

void MainWindow::showEvent(QShowEvent* e) {
    if (!placedOnce_) {
        placedOnce_ = true;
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
    const QPoint below(outer.left(), outer.top() + outer.height());
    if (report_->frameGeometry().topLeft() == below) {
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
