#pragma once
// The desktop's request to end the program (SIGTERM at log-out on Linux) delivered as a Qt
// signal on the main thread, where the window can cancel its run and wait for the port to close
// as Close does. The system's handler may do almost nothing, so it only wakes the event loop.

#include <QObject>

#include <memory>
#include <system_error>

namespace klx {

class TerminationSignal : public QObject {
    Q_OBJECT

public:
    // One at a time per process: the system's handler reaches the newest one only. It is
    // caught from here on, for as long as this object lives: the owner keeps it past every
    // wait for a run (see WindowProgram).
    explicit TerminationSignal(QObject* parent = nullptr);
    // Gives the request back to the handling it had before (the system's default).
    ~TerminationSignal() override;

    // Why the request cannot be caught (the program then ends the default way); empty when it can.
    std::error_code Error() const { return error_; }

signals:
    void requested();

private:
    void Drain();

    struct System;
    std::unique_ptr<System> system_;
    std::error_code error_;
};

} // namespace klx
