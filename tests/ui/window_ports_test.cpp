// The port list follows ports that arrive or go, fed through the port monitor's event path.

#include "WindowFixture.h"

#include "ui/qt/PortMonitor.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QSettings>
#include <QTest>

namespace klx::test {
namespace {

// Starts a shown internal-mode window with one port, and wires a monitor of its own to the
// window's slot so that each test drives port changes by calling HandleEvent.
class PortChangeTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Set before the window is created, so the first list holds only this port.
        desktop.ports = {"/dev/ttyUSB0"};
        CreateInternal();
        window->show();
        // The window is shown and its pending events handled first, so the drop-down checks later
        // see a visible window.
        QCoreApplication::processEvents();
        // A monitor on a source that does not exist: only the test's events reach it.
        monitor = std::make_unique<PortMonitor>(QByteArray("no-such-source"), nullptr);
        QObject::connect(monitor.get(), &PortMonitor::portsChanged, window.get(),
                         &MainWindow::OnPortsChanged);
    }

    // The popup is closed while the window still exists, and the monitor is destroyed before the
    // base teardown removes the window.
    void TearDown() override {
        if (window)
            window->PortBox()->hidePopup();
        monitor.reset();
        WindowTest::TearDown();
    }

    QStringList Items() const {
        QStringList items;
        for (int i = 0; i < window->PortBox()->count(); ++i)
            items << window->PortBox()->itemText(i);
        return items;
    }

    // The list counts as dropped down while its popup view is visible.
    bool DroppedDown() const { return window->PortBox()->view()->isVisible(); }

    std::unique_ptr<PortMonitor> monitor;
};

TEST_F(PortChangeTest, ArrivalWhileIdleRefillsAndDropsTheListDown) {
    desktop.ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    // An arrival refills the list from the desktop's ports, keeps the first port selected and
    // opens the list.
    monitor->HandleEvent("add", "tty");
    EXPECT_EQ(Items(), (QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    EXPECT_EQ(window->PortBox()->currentText(), "/dev/ttyUSB0");
    EXPECT_TRUE(DroppedDown());
}

TEST_F(PortChangeTest, RemovalWhileIdleRefills) {
    desktop.ports = {"/dev/ttyUSB1"};
    monitor->HandleEvent("remove", "tty");
    EXPECT_EQ(Items(), QStringList{"/dev/ttyUSB1"});
    // The port the user had stays in the field until another is picked.
    EXPECT_EQ(window->PortBox()->currentText(), "/dev/ttyUSB0");
    EXPECT_TRUE(DroppedDown());
}

TEST_F(PortChangeTest, ArrivalWhileAnotherApplicationIsActiveDoesNotDropDown) {
    // With another application active, the list is refilled but not opened.
    desktop.active = false;
    desktop.ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    monitor->HandleEvent("add", "tty");
    EXPECT_EQ(Items().size(), 2);
    EXPECT_FALSE(DroppedDown());
}

TEST_F(PortChangeTest, ArrivalAndRemovalDuringARunRefillButLeaveTheRunAlone) {
    // Starts a run on the selected port and keeps it busy, so the events below come in mid-run.
    window->UpdateButton()->click();
    ASSERT_TRUE(window->IsBusy());
    desktop.ports = {"/dev/ttyUSB1"};
    monitor->HandleEvent("add", "tty");
    monitor->HandleEvent("remove", "tty");
    EXPECT_EQ(Items(), QStringList{"/dev/ttyUSB1"});
    EXPECT_FALSE(DroppedDown());
    EXPECT_TRUE(window->IsBusy());
    // The run keeps the port it was started with, even though the list no longer offers that port.
    EXPECT_EQ(window->Port(), "/dev/ttyUSB0");
    EXPECT_EQ(RunsStarted(1), 1u);
}

TEST_F(PortChangeTest, OtherDeviceEventsChangeNothing) {
    desktop.ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    // Only "add" and "remove" events for "tty" refill the list, so neither event here changes it.
    monitor->HandleEvent("add", "block");
    monitor->HandleEvent("change", "tty");
    EXPECT_EQ(Items(), QStringList{"/dev/ttyUSB0"});
    EXPECT_FALSE(DroppedDown());
}

// The recent network ports are the user's setting, read and written through the window's own
// store: offered after the local ports, and a typed one put first once an update could open it.
class RecentPortsTest : public WindowTest {
protected:
    // Writes to, or with an invalid value removes, the same user setting the window reads. It is
    // synced so that a window created afterwards sees it.
    static void SetRecent(const QVariant& value) {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Orvanta", "Klx");
        if (value.isValid())
            settings.setValue("recentPorts", value);
        else
            settings.remove("recentPorts");
        settings.sync();
    }
    void TearDown() override {
        WindowTest::TearDown();
        // Removed after the window is gone, so nothing the window wrote carries into the next
        // test.
        SetRecent(QVariant());
    }
};

TEST_F(RecentPortsTest, ATypedNetworkPortThatOpenedIsKeptAndOfferedAfterTheLocalPorts) {
    SetRecent(QStringLiteral("socket://h:1"));
    desktop.ports = {"/dev/ttyUSB0"};
    CreateInternal();
    QStringList items;
    for (int i = 0; i < window->PortBox()->count(); ++i)
        items << window->PortBox()->itemText(i);
    EXPECT_EQ(items, (QStringList{"/dev/ttyUSB0", "socket://h:1"}));

    window->PortBox()->setEditText(QStringLiteral("socket://10.0.0.7:4001"));
    window->UpdateButton()->click();
    ASSERT_TRUE(runs.WaitPaused(0));
    EXPECT_EQ(runs.At(0).port, "socket://10.0.0.7:4001");
    // The run ends with a failure, yet the typed port is still kept, because the run was able to
    // open it.
    runs.End(FailureCode::NoUpdate);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->IsBusy(); }, 5000));

    items.clear();
    for (int i = 0; i < window->PortBox()->count(); ++i)
        items << window->PortBox()->itemText(i);
    // The typed port comes right after the local ports and ahead of the older recent one. It is
    // saved newest first, with the ports separated by spaces.
    EXPECT_EQ(items, (QStringList{"/dev/ttyUSB0", "socket://10.0.0.7:4001", "socket://h:1"}));
    EXPECT_EQ(window->PortBox()->currentText(), "socket://10.0.0.7:4001");
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Orvanta", "Klx");
    EXPECT_EQ(settings.value("recentPorts").toString(),
              QStringLiteral("socket://10.0.0.7:4001 socket://h:1"));
}

} // namespace
} // namespace klx::test
