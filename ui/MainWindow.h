#pragma once
// The main window: port choice, Update / File / Cancel / Close, progress and status. Its run
// controller carries out the runs; the window starts them and shows what each notification
// means.

#include "app/Options.h"
#include "app/ReasonPortOpener.h"
#include "app/RunController.h"
#include "firmware/Catalogue.h"
#include "link/Run.h"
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

class OverviewWindow;
class ReportWindow;
class WindowNotificationSink;

struct MainWindowSetup {
    // The command line, argument 0 the program path; the start-up options are read from it.
    std::vector<std::string> args;
    // Put first in the port list and selected when not empty.
    std::string preferredPort;
    WindowPlatform platform = WindowPlatform::System();
    // What the runs talk through; empty: the system's serial port and clock.
    LinkEnvironment env;
};

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(MainWindowSetup setup);
    ~MainWindow() override;

    // The overview and the report are created after this window; they are attached here.
    void AttachWindows(OverviewWindow* overview, ReportWindow* report);

    // Starts a run on the port PrepareRun took: the loaded file or the built-in images.
    void StartRun(bool useLoadedFile);
    void SetIdle();
    // False when a firmware file was given and could not be loaded (the user has been told).
    bool PrepareRun(const std::string& fileName);

    void ShowStatus(const std::string& text);
    void Report(const std::string& text);
    void ShowMessageBox(const std::string& text);

    void HandleNotification(int32_t code, int32_t value);

    bool IsBusy() const { return busy_; }
    const std::string& Port() const { return port_; }
    QString ApplicationTitle() const { return applicationTitle_; }
    QString StatusText() const { return statusText_->text(); }
    bool RepeatPausePending() const { return repeatTimer_.isActive(); }
    int RepeatPauseMs() const { return repeatTimer_.interval(); }
    const StartupOptions& Options() const { return options_; }
    // The slot the overview shows first when it is 0 (the loaded file): -1 once a run is
    // prepared, 0 after a file has been loaded, then the slot the run chose.
    int32_t SelectedSlot() const { return selectedSlot_; }
    const RunController& Controller() const { return controller_; }

    QComboBox* PortBox() const { return portBox_; }
    QLabel* PortLabel() const { return portLabel_; }
    QProgressBar* ProgressBar() const { return progressBar_; }
    QPushButton* UpdateButton() const { return updateButton_; }
    QPushButton* FileButton() const { return fileButton_; }
    QPushButton* CloseButton() const { return closeButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }
    QCheckBox* ReadInfoOnlyBox() const { return readInfoOnlyBox_; }
    QLabel* StatusLabel() const { return statusText_; }
    QAction* FirmwareAction() const { return firmwareAction_; }
    QAction* FileVersionAction() const { return fileVersionAction_; }

public slots:
    void OnUpdateClicked();
    void OnFileClicked();
    void OnCancelClicked();
    void OnCloseClicked();
    void OnFirmwareOverviewClicked();
    void OnFileVersionClicked();
    // A serial port arrived or was removed.
    void OnPortsChanged();
    // End of the pause before a run is repeated after a communication failure.
    void OnRepeatPauseElapsed();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void CreateControls();
    void ApplyStartupSettings();
    void ApplyUserLevelLayout();
    void FillPorts();
    bool MayClose();
    void DockReportWindow();
    void SetApplicationTitle(const QString& title);
    void SetBusyCursor(bool busy);
    void SetFileFunctionsEnabled(bool enabled);
    void ReportRunNotStarted(const std::string& text);
    // What every start shows, the automatic repeats included; returns the settings it read.
    UpdateSettings ShowRunStarting(bool useLoadedFile);
    void RepeatRun();
    template <class Handler> void Guarded(Handler&& handler);
    bool Confirm(const char* question);

    MainWindowSetup setup_;
    StartupOptions options_;
    Catalogue catalogue_;
    int32_t selectedSlot_ = kNoSlot;
    std::string port_;
    bool busy_ = false;
    std::shared_ptr<WindowNotificationSink> sink_;
    QPointer<OverviewWindow> overview_;
    QPointer<ReportWindow> report_;
    QString openDialogPath_;
    QString applicationTitle_;
    bool busyCursor_ = false;
    bool placedOnce_ = false;
    int dockChecks_ = 0;
    // Closed during a run: the cancelled run's last notifications are not shown.
    bool closing_ = false;
    QTimer repeatTimer_;

    QWidget* panel_;
    QFrame* topLine_;
    QLabel* portLabel_;
    QComboBox* portBox_;
    QProgressBar* progressBar_;
    QPushButton* updateButton_;
    QPushButton* fileButton_;
    QPushButton* closeButton_;
    QPushButton* cancelButton_;
    QCheckBox* readInfoOnlyBox_;
    QStatusBar* statusBar_;
    QLabel* statusText_; // the status bar's one simple panel
    QMenuBar* menuBar_;
    QMenu* infoMenu_;
    QAction* firmwareAction_;
    QAction* fileVersionAction_;

    // The port of every run (the setup's, else the system's), wrapped so that a port that
    // cannot be opened or used is reported with the operating system's reason.
    std::unique_ptr<PortOpener> systemPort_;
    std::unique_ptr<ReasonPortOpener> reasonPort_;

    // Last, so that a run still going is cancelled and joined before anything it reports to
    // goes away.
    RunController controller_;
};

} // namespace klx
