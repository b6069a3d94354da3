#pragma once
// A main window on a scripted desktop: questions are answered from a list, message boxes and
// beeps are recorded, workers are recorded instead of started, and the port list is the test's.

#include "bootloader/Options.h"
#include "firmware/Catalogue.h"
#include "link/CommThread.h"
#include "ui/InfoWindow.h"
#include "ui/MainWindow.h"
#include "ui/ReportWindow.h"
#include "ui/WorkerEvents.h"

#include <QDialog>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace klx::test {

// A worker that is never run: it only stands for a started run.
class IdleWorker : public TCommThread {
public:
    using TCommThread::TCommThread;

protected:
    void Process() override {}
};

struct StartedRun {
    int32_t cmd;
    std::string port;
    bool cancelRequested; // at the moment the worker was created
    bool readInfoOnly;
};

struct Message {
    QString title;
    QString text;
};

// Everything the window asked of the desktop, and what the desktop answers.
struct ScriptedDesktop {
    std::deque<bool> answers; // for the Yes/No questions, in order; none left: No
    QStringList questions;
    std::vector<Message> messages;
    int beeps = 0;
    std::deque<QString> chosenFiles; // for the file-open dialog; none left: cancelled
    QStringList openDialogPaths;
    int modalRuns = 0;
    int modalResult = QDialog::Accepted;
    bool active = true;
    std::vector<std::string> ports;
    std::vector<StartedRun> started;
    bool realWorkers = false; // run the workers on their threads instead of only recording them
    std::function<void(QDialog&)> whileModal; // called in place of the modal loop

    WindowPlatform Platform() {
        WindowPlatform p;
        p.confirm = [this](QWidget*, const QString& question) {
            questions << question;
            if (answers.empty())
                return false;
            const bool yes = answers.front();
            answers.pop_front();
            return yes;
        };
        p.message = [this](QWidget*, const QString& title, const QString& text) {
            messages.push_back({title, text});
        };
        p.beep = [this] { ++beeps; };
        p.openFile = [this](QWidget*, const QString& initialPath) {
            openDialogPaths << initialPath;
            if (chosenFiles.empty())
                return QString();
            const QString file = chosenFiles.front();
            chosenFiles.pop_front();
            return file;
        };
        p.runModal = [this](QDialog& dialog) {
            ++modalRuns;
            if (whileModal)
                whileModal(dialog);
            return modalResult;
        };
        p.isApplicationActive = [this] { return active; };
        p.listPorts = [this] { return ports; };
        p.startWorker = [this](std::unique_ptr<TCommThread> worker) {
            if (realWorkers)
                TCommThread::Start(std::move(worker));
        };
        return p;
    }
};

// Writes or removes the per-user internal-mode value through the same settings store that the
// program reads, so no cached copy can be stale.
inline void SetInternValue(const QVariant& value) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Orvanta", "Klx");
    if (value.isValid())
        settings.setValue("intern", value);
    else
        settings.remove("intern");
    settings.sync();
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetOptions();
        ResetCatalogue();
        CancelRequested = false;
        SetInternValue(QVariant());
        CommThreadClass = [this](std::shared_ptr<NotificationSink> sink, int32_t cmd,
                                 std::string port) -> std::unique_ptr<TCommThread> {
            desktop.started.push_back({cmd, port, CancelRequested.load(), ReadInfoOnly.load()});
            return std::make_unique<IdleWorker>(std::move(sink), cmd, std::move(port));
        };
    }

    void TearDown() override {
        protocol.reset();
        info.reset();
        window.reset();
        CommThreadClass = nullptr;
        SetInternValue(QVariant());
        ResetOptions();
        ResetCatalogue();
        CancelRequested = false;
    }

    // internValue: the per-user switch (invalid: none); args without argument 0.
    void Create(std::vector<std::string> args = {}, QVariant internValue = QVariant(),
                std::string preferredPort = {}) {
        SetInternValue(internValue);
        args.insert(args.begin(), "klx56-update");
        window = std::make_unique<TfrmMain>(
            MainWindowSetup{std::move(args), std::move(preferredPort), desktop.Platform()});
        info = std::make_unique<TfrmInfo>(window.get(), desktop.Platform().runModal);
        protocol = std::make_unique<TfrmProtocol>(window.get());
        window->AttachWindows(info.get(), protocol.get());
    }

    void CreateInternal(std::vector<std::string> args = {}) { Create(std::move(args), 9071); }

    QStringList ReportLines() const { return protocol->Lines(); }

    // The report lines without their "hh-nn-ss -> " time stamps.
    QStringList ReportTexts() const {
        QStringList texts;
        for (const QString& line : protocol->Lines())
            texts << line.mid(12);
        return texts;
    }

    void ExpectIdle() const {
        EXPECT_FALSE(window->IsBusy());
        EXPECT_TRUE(window->btnProg->isEnabled());
        EXPECT_FALSE(window->btnClose->isHidden());
        EXPECT_TRUE(window->btnCancel->isHidden());
        EXPECT_TRUE(window->cbxPort->isEnabled());
        EXPECT_TRUE(window->btnFile->isEnabled());
        // A hidden action counts as disabled.
        EXPECT_EQ(window->menInfoFile->isEnabled(), window->menInfoFile->isVisible());
        EXPECT_EQ(window->ApplicationTitle(), "KLX56 Firmware Update v2017-07-05");
    }

    void ExpectBusy() const {
        EXPECT_TRUE(window->IsBusy());
        EXPECT_FALSE(window->btnProg->isEnabled());
        EXPECT_TRUE(window->btnClose->isHidden());
        EXPECT_FALSE(window->btnCancel->isHidden());
        EXPECT_FALSE(window->cbxPort->isEnabled());
        EXPECT_FALSE(window->btnFile->isEnabled());
        EXPECT_FALSE(window->menInfoFile->isEnabled());
        EXPECT_TRUE(window->menInfoFirmware->isEnabled());
    }

    // Starts a run the way the Update button does, without a question (internal mode).
    void StartUpdateRun() {
        window->PrepareRun("");
        window->StartRun(0);
    }

    ScriptedDesktop desktop;
    std::unique_ptr<TfrmMain> window;
    std::unique_ptr<TfrmInfo> info;
    std::unique_ptr<TfrmProtocol> protocol;
};

} // namespace klx::test
