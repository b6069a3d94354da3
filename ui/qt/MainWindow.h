#pragma once
// The main window: port choice, Update / File / Cancel / Close, progress and status. Its run
// controller carries out the runs; the window starts them and shows what each notification
// means.

#include "app/MainWindowModel.h"
#include "link/Run.h"
#include "ui/qt/WindowPlatform.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QStatusBar;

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

class MainWindow : public QMainWindow, private MainWindowView {
    Q_OBJECT

public:
    explicit MainWindow(MainWindowSetup setup);
    ~MainWindow() override;

    // The overview and the report are created after this window; they are attached here.
    void AttachWindows(OverviewWindow* overview, ReportWindow* report);

    // Starts a run on the port PrepareRun took: the loaded file or the built-in images.
    void StartRun(bool useLoadedFile) { model_->StartRun(useLoadedFile); }
    void SetIdle() { model_->SetIdle(); }
    // False when a firmware file was given and could not be loaded (the user has been told).
    bool PrepareRun(const std::string& fileName);

    void ShowStatus(const std::string& text) { model_->ShowStatus(text); }
    void Report(const std::string& text) { model_->Report(text); }
    void ShowMessageBox(const std::string& text) { model_->ShowMessage(text); }

    void HandleNotification(NotifyCode code, int32_t value) { model_->OnNotification(code, value); }

    bool IsBusy() const { return model_->IsBusy(); }
    const std::string& Port() const { return model_->Port(); }
    QString ApplicationTitle() const { return applicationTitle_; }
    QString StatusText() const;
    bool RepeatPausePending() const { return repeatTimer_.isActive(); }
    int RepeatPauseMs() const { return repeatTimer_.interval(); }
    const StartupOptions& Options() const { return model_->Options(); }
    // The slot the overview shows first when it is 0 (the loaded file): -1 once a run is
    // prepared, 0 after a file has been loaded, then the slot the run chose.
    int32_t SelectedSlot() const { return model_->SelectedSlot(); }
    const RunController& Controller() const { return model_->Controller(); }
    const MainWindowModel& Model() const { return *model_; }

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
    QAction* StationAction() const { return stationAction_; }
    QAction* CheckPortAction() const { return checkPortAction_; }

signals:
    // The technician asks for the station view.
    void stationRequested();

public slots:
    void OnUpdateClicked();
    void OnFileClicked();
    void OnCancelClicked() { model_->OnCancelClicked(); }
    void OnCloseClicked() { close(); }
    // The desktop ends the program (log-out): a run still going is cancelled and waited for as
    // Close does, without asking, then the program quits.
    void Terminate();
    void OnFirmwareOverviewClicked() { model_->OnFirmwareOverviewClicked(); }
    void OnFileVersionClicked() { model_->OnFileVersionClicked(); }
    void OnCheckPortClicked() { model_->OnCheckPortClicked(PortText()); }
    // A serial port arrived or was removed.
    void OnPortsChanged();
    // End of the pause before a run is repeated after a communication failure.
    void OnRepeatPauseElapsed() { model_->OnRepeatPauseElapsed(); }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    // MainWindowView: what the model has the window draw and ask.
    void Render(const MainWindowState& state) override;
    void ShowPorts(const PortBoxContent& content) override;
    void AddReportLine(const std::string& text) override;
    void ClearReport() override;
    bool Ask(const Question& question) override;
    void ShowMessage(const std::string& title, const std::string& text) override;
    void Beep() override;
    std::string ChooseFirmwareFile() override;
    void ShowOverview(const Catalogue& catalogue, int32_t selectedSlot) override;
    void StartRepeatTimer(int32_t ms) override;
    void StopRepeatTimer() override;

    void CreateControls();
    void ApplyUserLevelLayout(bool fileFunctions);
    void DockReportWindow();
    void SetApplicationTitle(const QString& title);
    void SetBusyCursor(bool busy);
    std::string PortText() const;

    MainWindowSetup setup_;
    std::shared_ptr<WindowNotificationSink> sink_;
    QPointer<OverviewWindow> overview_;
    QPointer<ReportWindow> report_;
    QString openDialogFolder_;
    QString applicationTitle_;
    bool busyCursor_ = false;
    bool cancelShown_ = false; // a run goes on, as last drawn
    bool placedOnce_ = false;
    int dockChecks_ = 0;
    QTimer repeatTimer_;
    // Where the model keeps the recent network ports.
    std::unique_ptr<UserSettings> userSettings_;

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
    QAction* stationAction_;
    QAction* checkPortAction_;

    // Last, so that a run still going is cancelled and joined before anything it reports to
    // goes away.
    std::unique_ptr<MainWindowModel> model_;
};

} // namespace klx
