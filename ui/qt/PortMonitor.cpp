#include "ui/qt/PortMonitor.h"

#include "app/PortList.h"

#include <QFileInfo>
#include <QSocketNotifier>

#include <libudev.h>

#include <cerrno>

namespace klx {

namespace {

// Bounds the work of one wake-up; the notifier fires again while events are left.
constexpr int kMaxEventsPerWakeup = 64;

} // namespace

void PortMonitor::UdevDeleter::operator()(udev* context) const {
    udev_unref(context);
}

void PortMonitor::UdevDeleter::operator()(udev_monitor* monitor) const {
    udev_monitor_unref(monitor);
}

PortMonitor::PortMonitor(QObject* parent) : PortMonitor(DefaultSource(), parent) {}

PortMonitor::PortMonitor(const QByteArray& netlinkSource, QObject* parent) : QObject(parent) {
    udev_.reset(udev_new());
    if (!udev_)
        return;
    std::unique_ptr<udev_monitor, UdevDeleter> monitor(
        udev_monitor_new_from_netlink(udev_.get(), netlinkSource.constData()));
    if (!monitor)
        return;
    // Only a hint to the kernel side of the socket: HandleEvent checks the subsystem again, so a
    // failing filter costs wake-ups, not correctness.
    udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "tty", nullptr);
    if (udev_monitor_enable_receiving(monitor.get()) < 0)
        return;
    const int fd = udev_monitor_get_fd(monitor.get());
    if (fd < 0)
        return;
    monitor_ = std::move(monitor);
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &PortMonitor::ReadEvents);
}

PortMonitor::~PortMonitor() {
    // The notifier must let go of the descriptor before the monitor closes it.
    delete notifier_;
    notifier_ = nullptr;
}

bool PortMonitor::IsActive() const {
    return monitor_ != nullptr;
}

QByteArray PortMonitor::DefaultSource(const QString& udevControlPath) {
    return QFileInfo::exists(udevControlPath) ? QByteArrayLiteral("udev")
                                              : QByteArrayLiteral("kernel");
}

void PortMonitor::HandleEvent(const QString& action, const QString& subsystem) {
    if (IsPortChange(action.toStdString(), subsystem.toStdString()))
        emit portsChanged();
}

void PortMonitor::ReadEvents() {
    for (int i = 0; i < kMaxEventsPerWakeup; ++i) {
        errno = 0;
        udev_device* device = udev_monitor_receive_device(monitor_.get());
        if (!device) {
            // The socket's buffer overflowed and events were dropped: one of them may have been a
            // port, so the list is read again rather than left stale.
            if (errno == ENOBUFS)
                emit portsChanged();
            return;
        }
        const char* action = udev_device_get_action(device);
        const char* subsystem = udev_device_get_subsystem(device);
        const QString actionText = QString::fromLatin1(action ? action : "");
        const QString subsystemText = QString::fromLatin1(subsystem ? subsystem : "");
        udev_device_unref(device);
        HandleEvent(actionText, subsystemText);
    }
}

} // namespace klx
