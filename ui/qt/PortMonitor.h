#pragma once
// Tells the main window when a serial port appears or disappears, so that it can read the port
// list again. Listens to device events on the Qt event loop.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace klx {

class PortMonitor : public QObject {
    Q_OBJECT

public:
    // Listens to the udev daemon's events, or straight to the kernel's where no daemon runs.
    explicit PortMonitor(QObject* parent = nullptr);
    // Listens to the named netlink source ("udev" or "kernel").
    PortMonitor(const QByteArray& netlinkSource, QObject* parent);
    ~PortMonitor() override;

    // False when no event source could be had (no netlink permission, library failure); the
    // port list then changes only when it is read for another reason.
    bool IsActive() const;

    // "udev" when a udev daemon is running (its control socket exists), else "kernel". The
    // daemon's events come after it has set up the device node, so they are preferred.
    static QByteArray
    DefaultSource(const QString& udevControlPath = QStringLiteral("/run/udev/control"));

public slots:
    // Every received event goes through here; tests feed events the same way.
    void HandleEvent(const QString& action, const QString& subsystem);

signals:
    void portsChanged();

private:
    void ReadEvents();

    struct UdevDeleter {
        void operator()(udev* context) const;
        void operator()(udev_monitor* monitor) const;
    };
    std::unique_ptr<udev, UdevDeleter> udev_;
    std::unique_ptr<udev_monitor, UdevDeleter> monitor_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace klx
