#pragma once
// A USB serial adapter holds the last bytes of every reply until its latency timer runs out
// (16 ms on an FTDI adapter), which over hundreds of short exchanges costs the updater tens of
// seconds. Asking the driver for low latency shortens that timer (to 1 ms on ftdi_sio). The
// setting belongs to the device, not to our open file, so whatever we change is put back on
// close for the next program that uses the port.

namespace klx {

struct PosixCalls;

// Switches fd's driver to low latency. True when this changed the setting, so that it is ours to
// restore; false when it was on already or the driver has no such setting (a pseudo-terminal,
// a driver without it) or refuses it: none of that is a reason to refuse the port.
bool RequestLowLatency(const PosixCalls& calls, int fd);

// Switches low latency off again; failures are ignored, the port is being closed anyway.
void RestoreLatency(const PosixCalls& calls, int fd);

// Whether an open port's setting was changed by us, for its close to know whether to put it
// back.
class LowLatencySetting {
public:
    void Request(const PosixCalls& calls, int fd);
    void Restore(const PosixCalls& calls, int fd);

private:
    bool changed_ = false;
};

} // namespace klx
