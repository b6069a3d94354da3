#pragma once
// The main window: port choice, Update / File / Cancel / Close, progress and status, and the
// control of update runs. It owns each run and turns the worker's notifications into what the
// user sees.

#include "ui/WindowPlatform.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace klx {

class TCommThread;
class TfrmInfo;
class TfrmProtocol;
class WindowNotificationSink;

struct MainWindowSetup {
    // The command line, argument 0 the program path; the start-up options are read from it.
    std::vector<std::string> args;
    // Put first in the port list and selected when not empty.
    std::string preferredPort;
    WindowPlatform platform = WindowPlatform::System();
};

class TfrmMain : public QMainWindow {
    Q_OBJECT

public:
    explicit TfrmMain(MainWindowSetup setup);
    ~TfrmMain() override;

    // The overview and the report are created after this window; they are attached here.
    void AttachWindows(TfrmInfo* info, TfrmProtocol* protocol);

    void StartRun(int32_t cmd);
    void SetIdle();
    // False when a firmware file was given and could not be loaded (the user has been told).
    bool PrepareRun(const std::string& fileName);

    void ShowStatus(const std::string& text);
    void Report(const std::string& text);
    void ShowMessageBox(const std::string& text);

    void WMWorkerNotify(int32_t code, int32_t value);

    bool IsBusy() const { return FCommThread != nullptr; }
    const std::string& Port() const { return FPort; }
    QString ApplicationTitle() const { return FApplicationTitle; }
    QString StatusText() const { return StatusBar1Text->text(); }
    bool CommRestartPending() const { return FCommRestart.isActive(); }
    int CommRestartWaitMs() const { return FCommRestart.interval(); }

    QWidget* Panel1;
    QFrame* Bevel1;
    QLabel* Label1;
    QComboBox* cbxPort;
    QProgressBar* ProgressBar1;
    QPushButton* btnProg;
    QPushButton* btnFile;
    QPushButton* btnClose;
    QPushButton* btnCancel;
    QCheckBox* chkReadInfoOnly;
    QStatusBar* StatusBar1;
    QLabel* StatusBar1Text; // the status bar's one simple panel
    QMenuBar* MainMenu1;
    QMenu* menInfo;
    QAction* menInfoFirmware;
    QAction* menInfoFile;

public slots:
    void btnProgClick();
    void btnFileClick();
    void btnCancelClick();
    void btnCloseClick();
    void menInfoFirmwareClick();
    void menInfoFileClick();
    // A serial port arrived or was removed.
    void WMDeviceChange();
    // End of the pause before a run is repeated after a communication failure.
    void CommRestartTimeout();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void CreateControls();
    void FormCreate();
    void ApplyUserLevelLayout();
    void FillPorts();
    bool FormCloseQuery();
    void WMMove();
    void SetApplicationTitle(const QString& title);
    void SetBusyCursor(bool busy);
    void SetFileFunctionsEnabled(bool enabled);
    void ReportRunNotStarted(const std::string& text);
    void StartCommRestart(int32_t cmd);
    void StartRunWithCancelState(int32_t cmd, bool cancelRequested);
    template <class Handler> void Guarded(Handler&& handler);
    bool Confirm(const char* question);

    MainWindowSetup FSetup;
    std::string FPort;
    // Marks the busy state only: the worker releases itself, so this is never dereferenced.
    const TCommThread* FCommThread = nullptr;
    std::shared_ptr<WindowNotificationSink> FSink;
    QPointer<TfrmInfo> FInfo;
    QPointer<TfrmProtocol> FProtocol;
    QString FOpenDialogPath;
    QString FApplicationTitle;
    bool FBusyCursor = false;
    bool FPlacedOnce = false;
    int FDockChecks = 0;
    bool FClosing =
        false; // closed during a run: the cancelled run's last notifications are not shown

    QTimer FCommRestart;
    int32_t FCommRestartCmd = 0;
    bool FSavedCancel = false;
};

} // namespace klx
