// The port list follows ports that arrive or go, fed through the port monitor's event path.

#include "WindowFixture.h"

#include "ui/qt/PortMonitor.h"

#include <QAbstractItemView>
#include <QCoreApplication>

namespace klx::test {
namespace {

class PortChangeTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        desktop.ports = {"/dev/ttyUSB0"};
        CreateInternal();
        window->show();
        QCoreApplication::processEvents();
        // A monitor on a source that does not exist: only the test's events reach it.
        monitor = std::make_unique<PortMonitor>(QByteArray("no-such-source"), nullptr);
        QObject::connect(monitor.get(), &PortMonitor::portsChanged, window.get(),
                         &MainWindow::OnPortsChanged);
    }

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

    bool DroppedDown() const { return window->PortBox()->view()->isVisible(); }

    std::unique_ptr<PortMonitor> monitor;
};

TEST_F(PortChangeTest, ArrivalWhileIdleRefillsAndDropsTheListDown) {
    desktop.ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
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
    desktop.active = false;
    desktop.ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    monitor->HandleEvent("add", "tty");
    EXPECT_EQ(Items().size(), 2);
    EXPECT_FALSE(DroppedDown());
}

TEST_F(PortChangeTest, ArrivalAndRemovalDuringARunRefillButLeaveTheRunAlone) {
    window->UpdateButton()->click();
    ASSERT_TRUE(window->IsBusy());
    desktop.ports = {"/dev/ttyUSB1"};
    monitor->HandleEvent("add", "tty");
    monitor->HandleEvent("remove", "tty");
    EXPECT_EQ(Items(), QStringList{"/dev/ttyUSB1"});
    EXPECT_FALSE(DroppedDown());
    EXPECT_TRUE(window->IsBusy());
    EXPECT_EQ(window->Port(), "/dev/ttyUSB0");
    EXPECT_EQ(RunsStarted(1), 1u);
}

TEST_F(PortChangeTest, OtherDeviceEventsChangeNothing) {
    desktop.ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    monitor->HandleEvent("add", "block");
    monitor->HandleEvent("change", "tty");
    EXPECT_EQ(Items(), QStringList{"/dev/ttyUSB0"});
    EXPECT_FALSE(DroppedDown());
}

} // namespace
} // namespace klx::test
