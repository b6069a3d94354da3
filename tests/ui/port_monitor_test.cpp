#include "tests/app/PortEventCases.h"
#include "ui/qt/PortMonitor.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace klx {
namespace {

// The monitor's socket notifier needs an event dispatcher; an application object may already
// exist when these tests share an executable with window tests.
void EnsureApplication() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "portlist_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

class PortMonitorTest : public testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }
};

TEST_F(PortMonitorTest, SignalsOnlyPortEvents) {
    PortMonitor monitor;
    QSignalSpy spy(&monitor, &PortMonitor::portsChanged);

    int expected = 0;
    for (const PortEventCase& c : kPortEventCases) {
        SCOPED_TRACE(std::string(c.action) + "/" + c.subsystem);
        monitor.HandleEvent(QString::fromLatin1(c.action), QString::fromLatin1(c.subsystem));
        expected += c.portChange ? 1 : 0;
        EXPECT_EQ(spy.count(), expected);
    }
}

// A source the library refuses stands for every way of not getting a monitor (no netlink
// permission, no library support): the monitor stays usable, just silent.
TEST_F(PortMonitorTest, UnavailableSourceLeavesAnInactiveButUsableMonitor) {
    auto* monitor = new PortMonitor(QByteArrayLiteral("no-such-source"), nullptr);
    EXPECT_FALSE(monitor->IsActive());

    QSignalSpy spy(monitor, &PortMonitor::portsChanged);
    monitor->HandleEvent(QStringLiteral("add"), QStringLiteral("tty"));
    EXPECT_EQ(spy.count(), 1);

    QCoreApplication::processEvents();
    delete monitor;
}

// Whatever this machine allows, building, running the event loop and tearing down must be safe.
TEST_F(PortMonitorTest, EverySourceConstructsAndTearsDownCleanly) {
    for (const QByteArray& source :
         {PortMonitor::DefaultSource(), QByteArrayLiteral("udev"), QByteArrayLiteral("kernel")}) {
        SCOPED_TRACE(source.toStdString());
        QObject owner;
        auto* monitor = new PortMonitor(source, &owner);
        QCoreApplication::processEvents();
        EXPECT_EQ(monitor->parent(), &owner);
    }
}

TEST_F(PortMonitorTest, FallsBackToKernelEventsWithoutUdevDaemon) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString control = dir.filePath(QStringLiteral("control"));
    EXPECT_EQ(PortMonitor::DefaultSource(control), QByteArrayLiteral("kernel"));

    QFile file(control);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(PortMonitor::DefaultSource(control), QByteArrayLiteral("udev"));
}

} // namespace
} // namespace klx
