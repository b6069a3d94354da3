#pragma once
// The worker of one run: opens the port, wakes the logger, runs the device procedure, closes the
// port and reports the outcome as exactly one final notification.

#include "link/Clock.h"
#include "link/Notifications.h"
#include "link/PortIo.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace klx {

// Set by the Cancel button, cleared when a run starts, tested before every exchange try.
extern std::atomic<bool> CancelRequested;

enum class WireDirection { Sent, Received };
enum class WireKind { Frame, Line };

// Sees every frame and record line that crosses the wire (for transcripts).
class WireTap {
public:
    virtual ~WireTap() = default;
    virtual void OnWire(WireDirection dir, WireKind kind, const uint8_t* data,
                        uint32_t count) noexcept = 0;
};

// What a worker talks through; null members mean the system's port and clock, and no tap.
struct LinkEnvironment {
    PortIo* io = nullptr;
    Clock* clock = nullptr;
    WireTap* tap = nullptr;
};

class TCommThread {
public:
    TCommThread(std::shared_ptr<NotificationSink> hWindow, int32_t cmd, std::string sPort,
                LinkEnvironment env = {});
    virtual ~TCommThread();
    TCommThread(const TCommThread&) = delete;
    TCommThread& operator=(const TCommThread&) = delete;

    // Runs Execute on a new detached thread; the worker is released when its body returns.
    static void Start(std::unique_ptr<TCommThread> worker);

    // Workers whose body has not yet returned, and a bounded wait until there are none
    // (for a clean program end while a run is still going).
    static int ActiveWorkers();
    static bool WaitForWorkers(int32_t timeoutMs);

    // The thread body. Public so that a test can run a worker on its own thread.
    void Execute() noexcept;

    int32_t Cmd() const { return FCmd; }
    const std::string& Port() const { return FsPort; }

protected:
    virtual void Process() = 0;

    // One command frame, up to five tries; returns true or raises EKlx 20, 30 or 11.
    bool SendCommand(bool expectReply, uint8_t command, uint8_t p1 = 0, uint8_t p2 = 0,
                     uint8_t p3 = 0, uint8_t p4 = 0, uint8_t p5 = 0, uint8_t p6 = 0);
    bool TxRxFrame(bool expectReply);

    // One record line, up to five tries; n is the data count of the awaited reply (0: none).
    bool SendLine(const std::string& line, uint8_t n, bool strict);
    bool TxRxLine(const std::string& line, uint8_t n);
    void GetRxLine(std::string& s) const;

    void SetProgress(int32_t position, int32_t maximum);
    void ResetProgress();

    void Post(int32_t code, int32_t value);
    void Pause(int32_t ms);

    int32_t FCmd = 0;
    uint8_t FTxBuffer[1001] = {};
    uint8_t FRxBuffer[1001] = {};
    int32_t FRxCnt = 0;
    std::shared_ptr<NotificationSink> FhWindow;
    std::string FsPort;
    PortHandle FhPort = INVALID_HANDLE_VALUE;
    int32_t FnProgres = 0;
    LinkEnvironment FEnv;

private:
    PortIo& Io() const;
    Clock& Time() const;
    void ShowOnWire(WireDirection dir, WireKind kind, const uint8_t* data, uint32_t count) const;
    void ClosePort() noexcept;
    // Ends a run whose body could not start: the final notification, from the caller's thread.
    static void AbandonStart(TCommThread& worker) noexcept;
};

// The worker class of the program, set at start-up; StartRun creates each worker through it.
using CommThreadFactory = std::function<std::unique_ptr<TCommThread>(
    std::shared_ptr<NotificationSink> hWindow, int32_t cmd, std::string sPort)>;
extern CommThreadFactory CommThreadClass;

} // namespace klx
