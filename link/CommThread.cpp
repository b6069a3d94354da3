#include "link/CommThread.h"

#include "link/Failure.h"

#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace klx {

std::atomic<bool> CancelRequested{false};
CommThreadFactory CommThreadClass;

namespace {

constexpr int32_t kBaudRate = 9600;
constexpr uint8_t kWakeCommand = 255;
constexpr int32_t kWakePauseMs = 100;

// Workers whose body has not yet returned. Never destroyed, so that a worker still running while
// the program ends does not touch a destroyed mutex.
struct WorkerCount {
    std::mutex mutex;
    std::condition_variable none;
    int active = 0;
};

WorkerCount& Workers() {
    static WorkerCount* count = new WorkerCount;
    return *count;
}

void WorkerStarted() {
    std::lock_guard lock(Workers().mutex);
    ++Workers().active;
}

void WorkerEnded() {
    WorkerCount& w = Workers();
    {
        std::lock_guard lock(w.mutex);
        --w.active;
    }
    w.none.notify_all();
}

} // namespace

TCommThread::TCommThread(std::shared_ptr<NotificationSink> hWindow, int32_t cmd, std::string sPort,
                         LinkEnvironment env)
    : FCmd(cmd), FhWindow(std::move(hWindow)), FsPort(std::move(sPort)), FEnv(env) {}

TCommThread::~TCommThread() {
    ClosePort();
}

void TCommThread::Start(std::unique_ptr<TCommThread> worker) {
    if (!worker)
        return;
    TCommThread* body = worker.get();
    WorkerStarted();
    try {
        std::thread([body] {
            std::unique_ptr<TCommThread> self(body);
            self->Execute();
            self.reset();
            WorkerEnded();
        }).detach();
        worker.release();
    } catch (...) {
        // No thread, no run: the window still has to learn that the run is over.
        WorkerEnded();
        AbandonStart(*worker);
    }
}

void TCommThread::AbandonStart(TCommThread& worker) noexcept {
    worker.Post(NOTIFY_FAILURE, 0);
}

int TCommThread::ActiveWorkers() {
    std::lock_guard lock(Workers().mutex);
    return Workers().active;
}

bool TCommThread::WaitForWorkers(int32_t timeoutMs) {
    WorkerCount& w = Workers();
    std::unique_lock lock(w.mutex);
    return w.none.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                           [&] { return w.active == 0; });
}

void TCommThread::Execute() noexcept {
    int32_t code = NOTIFY_SUCCESS;
    int32_t value = FCmd;
    try {
        FhPort = Io().Open(FsPort, kBaudRate, nullptr);
        if (FhPort == INVALID_HANDLE_VALUE)
            throw EKlx(FAIL_PORT_OPEN);
        try {
            ResetProgress();
            SendCommand(false, kWakeCommand);
            Pause(kWakePauseMs);
            SendCommand(false, kWakeCommand);
            Pause(kWakePauseMs);
            Process();
        } catch (...) {
            ClosePort();
            throw;
        }
        ClosePort();
    } catch (const EKlx& e) {
        if (e.iException == FAIL_COMMUNICATION) {
            code = NOTIFY_COMM_RESTART;
            value = FCmd;
        } else {
            code = NOTIFY_FAILURE;
            value = e.iException;
        }
    } catch (...) {
        code = NOTIFY_FAILURE;
        value = 0;
    }
    // The port is closed by now, so a run started again on this notification finds it free.
    Post(code, value);
}

void TCommThread::SetProgress(int32_t position, int32_t maximum) {
    // 32-bit product that wraps like the original arithmetic, without signed overflow.
    const auto product = static_cast<int32_t>(int64_t{position} * 99);
    int32_t percent = 0;
    // Division by zero, and the one quotient that does not fit (INT_MIN / -1), count as a
    // failed division.
    if (maximum != 0 && !(product == INT32_MIN && maximum == -1))
        percent = product / maximum;
    if (percent < 0)
        percent = 0;
    if (percent > 99)
        percent = 99;
    if (percent != FnProgres) {
        FnProgres = percent;
        Post(NOTIFY_PROGRESS, percent);
    }
}

void TCommThread::ResetProgress() {
    FnProgres = 0;
}

void TCommThread::Post(int32_t code, int32_t value) {
    if (FhWindow)
        FhWindow->post(code, value);
}

void TCommThread::Pause(int32_t ms) {
    Time().SleepMs(ms);
}

PortIo& TCommThread::Io() const {
    return FEnv.io ? *FEnv.io : SystemPortIo();
}

Clock& TCommThread::Time() const {
    return FEnv.clock ? *FEnv.clock : SystemClock();
}

void TCommThread::ShowOnWire(WireDirection dir, WireKind kind, const uint8_t* data,
                             uint32_t count) const {
    if (FEnv.tap)
        FEnv.tap->OnWire(dir, kind, data, count);
}

void TCommThread::ClosePort() noexcept {
    if (FhPort == INVALID_HANDLE_VALUE)
        return;
    PortHandle h = FhPort;
    FhPort = INVALID_HANDLE_VALUE;
    try {
        Io().Close(h);
    } catch (...) {
        // Closing is the last word on the port; nothing more can be done about it.
    }
}

} // namespace klx
