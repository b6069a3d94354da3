#pragma once
// A main window on a scripted desktop: questions are answered from a list, message boxes and
// beeps are recorded, runs are held at their first pause, and the port list is the test's.

#include "FirmwareFileWriter.h"
#include "firmware/Catalogue.h"
#include "link/Clock.h"
#include "link/Failure.h"
#include "link/Run.h"
#include "tests/support/NumberedNotification.h"
#include "tests/support/ScriptedPortIo.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/OverviewWindow.h"
#include "ui/qt/ReportWindow.h"
#include "ui/qt/RunEvents.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace klx::test {

// How long a test waits for a run's thread to get somewhere it surely gets to at once.
constexpr std::chrono::seconds kRunStepTimeout{5};

// The environment of the window's runs: each run opens a scripted port, sends the first wake
// command and then stays in the pause after it until it is cancelled or the test ends it. A test
// thus sees every run the window starts and on which port, and no notification of the run's own
// comes between those the test hands the window. A run that starts cancelled ends before its
// pause with notification 10 / 20.
class HeldRuns : public Clock {
public:
    struct Run {
        std::string port;
        bool paused = false;    // reached its pause (it did not start cancelled)
        bool cancelled = false; // its pause was ended by a stop request
    };

    HeldRuns() : port_(*this) {}

    LinkEnvironment Environment() { return {&port_, this, nullptr}; }

    void SleepMs(int32_t, const std::stop_token& stop) override {
        std::unique_lock lock(mutex_);
        // Only the first pause of a run holds it; the run ends in it, one way or the other.
        Run& run = runs_.back();
        run.paused = true;
        changed_.notify_all();
        changed_.wait(lock, stop, [&] { return ending_.has_value(); });
        if (!ending_) {
            run.cancelled = true;
            changed_.notify_all();
            return;
        }
        const FailureCode failure = *ending_;
        ending_.reset();
        throw RunFailure(failure);
    }

    int64_t NowMs() override { return 0; }

    // Ends the run held now as if the link had raised failure (a communication failure ends it
    // with notification 13, any other with 10 and the failure).
    void End(FailureCode failure) {
        std::lock_guard lock(mutex_);
        ending_ = failure;
        changed_.notify_all();
    }

    size_t Count() const {
        std::lock_guard lock(mutex_);
        return runs_.size();
    }

    // The number of runs once at least expected have opened their port (or the time is up).
    size_t WaitForCount(size_t expected) const {
        WaitUntil([&] { return runs_.size() >= expected; });
        return Count();
    }

    // True once run index has reached its pause (bounded wait).
    bool WaitPaused(size_t index) const {
        return WaitUntil([&] { return index < runs_.size() && runs_[index].paused; });
    }

    // True once run index has been cancelled in its pause (bounded wait).
    bool WaitCancelled(size_t index) const {
        return WaitUntil([&] { return index < runs_.size() && runs_[index].cancelled; });
    }

    Run At(size_t index) const {
        std::lock_guard lock(mutex_);
        return index < runs_.size() ? runs_[index] : Run{};
    }

private:
    class Port : public ScriptedPortIo {
    public:
        explicit Port(HeldRuns& runs) : runs_(runs) {}
        std::unique_ptr<klx::Port> Open(const std::string& name, int32_t baud, std::stop_token stop,
                                        std::error_code& why) override {
            {
                std::lock_guard lock(runs_.mutex_);
                runs_.runs_.push_back({name});
                runs_.changed_.notify_all();
            }
            return ScriptedPortIo::Open(name, baud, std::move(stop), why);
        }

    private:
        HeldRuns& runs_;
    };

    template <class Predicate> bool WaitUntil(Predicate done) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kRunStepTimeout, done);
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::deque<Run> runs_;
    std::optional<FailureCode> ending_;
    Port port_;
};

// Sees every notification that reaches the window; the next one can be taken away before the
// window sees it.
class NotificationSpy : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != NotificationEvent::EventType())
            return QObject::eventFilter(watched, e);
        const auto* n = static_cast<const NotificationEvent*>(e);
        seen.push_back({n->code, n->value});
        if (dropNext) {
            dropNext = false;
            dropped = Notification{n->code, n->value};
            return true;
        }
        return false;
    }

    std::vector<Notification> seen;
    bool dropNext = false;
    std::optional<Notification> dropped;
};

struct Message {
    QString title;
    QString text;
};

// Everything the window asked of the desktop, and what the desktop answers.
struct ScriptedDesktop {
    std::deque<bool> answers; // for the Yes/No questions, in order; none left: No
    QStringList questions;    // their texts
    std::vector<Question> asked;
    std::vector<Message> messages;
    int beeps = 0;
    std::deque<QString> chosenFiles; // for the file-open dialog; none left: cancelled
    QStringList openDialogPaths;     // the folders it started in
    QStringList openDialogFilters;
    int modalRuns = 0;
    int modalResult = QDialog::Accepted;
    bool active = true;
    std::vector<std::string> ports;
    std::function<void(QDialog&)> whileModal; // called in place of the modal loop

    WindowPlatform Platform() {
        WindowPlatform p;
        p.confirm = [this](QWidget*, const Question& question) {
            questions << QString::fromStdString(question.text);
            asked.push_back(question);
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
        p.openFile = [this](QWidget*, const QString& folder, const QString& filter) {
            openDialogPaths << folder;
            openDialogFilters << filter;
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
    void SetUp() override { SetInternValue(QVariant()); }

    void TearDown() override {
        // The window cancels and joins a run still held before the environment goes away.
        report.reset();
        overview.reset();
        window.reset();
        SetInternValue(QVariant());
    }

    // internValue: the per-user switch (invalid: none); args without argument 0.
    void Create(std::vector<std::string> args = {}, QVariant internValue = QVariant(),
                std::string preferredPort = {}) {
        SetInternValue(internValue);
        args.insert(args.begin(), "klx56-update");
        window = std::make_unique<MainWindow>(
            MainWindowSetup{std::move(args), std::move(preferredPort), desktop.Platform(),
                            realRuns ? LinkEnvironment{} : runs.Environment()});
        window->installEventFilter(&spy);
        overview = std::make_unique<OverviewWindow>(window.get(), desktop.Platform().runModal);
        report = std::make_unique<ReportWindow>(window.get(), window->Options().userLevel);
        window->AttachWindows(overview.get(), report.get());
    }

    void CreateInternal(std::vector<std::string> args = {}) { Create(std::move(args), 9071); }

    QStringList ReportLines() const { return report->Lines(); }

    // The report lines without their "hh-nn-ss -> " time stamps.
    QStringList ReportTexts() const {
        QStringList texts;
        for (const QString& line : report->Lines())
            texts << line.mid(12);
        return texts;
    }

    // Runs the window has started, once at least expected of them have got going.
    size_t RunsStarted(size_t expected) const { return runs.WaitForCount(expected); }

    // Ends the run held now with failure; its final notification is taken away before the window
    // sees it and returned ({-1, -1} when none came).
    Notification EndHeldRun(FailureCode failure) {
        runs.End(failure);
        return TakeNextNotification();
    }

    // Waits for the next notification of a run and takes it away before the window sees it
    // ({-1, -1} when none came).
    Notification TakeNextNotification() {
        spy.dropped.reset();
        spy.dropNext = true;
        const bool came =
            QTest::qWaitFor([&] { return spy.dropped.has_value(); },
                            static_cast<int>(std::chrono::milliseconds(kRunStepTimeout).count()));
        spy.dropNext = false;
        return came ? *spy.dropped : NotificationOf(-1, -1);
    }

    // Loads the header of a firmware file through Info / File version (the overview opens), so
    // that the loaded file is the selected one.
    void LoadFileVersion(const QString& path) {
        desktop.chosenFiles.push_back(path);
        window->OnFileVersionClicked();
    }

    // Starts a run whose chosen image is the one in slot (none for -1): the Update button, or
    // the File button with a file that carries the header of the built-in image in slot.
    void StartRunChoosing(int32_t slot) {
        if (slot < 0) {
            window->UpdateButton()->click();
            return;
        }
        const QString file = files.filePath(QString("slot%1.txt").arg(slot));
        WriteFirmwareFile(file.toStdString(), Catalogue().Header(slot), BuiltInLines(slot));
        desktop.chosenFiles = {file};
        window->OnFileClicked();
    }

    void ExpectIdle() const {
        EXPECT_FALSE(window->IsBusy());
        EXPECT_TRUE(window->UpdateButton()->isEnabled());
        EXPECT_FALSE(window->CloseButton()->isHidden());
        EXPECT_TRUE(window->CancelButton()->isHidden());
        EXPECT_TRUE(window->PortBox()->isEnabled());
        EXPECT_TRUE(window->FileButton()->isEnabled());
        // A hidden action counts as disabled.
        EXPECT_EQ(window->FileVersionAction()->isEnabled(),
                  window->FileVersionAction()->isVisible());
        EXPECT_EQ(window->ApplicationTitle(), "KLX56 Firmware Update v2017-07-05");
    }

    void ExpectBusy() const {
        EXPECT_TRUE(window->IsBusy());
        EXPECT_FALSE(window->UpdateButton()->isEnabled());
        EXPECT_TRUE(window->CloseButton()->isHidden());
        EXPECT_FALSE(window->CancelButton()->isHidden());
        EXPECT_FALSE(window->PortBox()->isEnabled());
        EXPECT_FALSE(window->FileButton()->isEnabled());
        EXPECT_FALSE(window->FileVersionAction()->isEnabled());
        EXPECT_TRUE(window->FirmwareAction()->isEnabled());
    }

    ScriptedDesktop desktop;
    QTemporaryDir files;
    HeldRuns runs;
    // Runs on the system's port and clock instead of held ones.
    bool realRuns = false;
    NotificationSpy spy;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<OverviewWindow> overview;
    std::unique_ptr<ReportWindow> report;
};

} // namespace klx::test
