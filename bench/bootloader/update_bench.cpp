// Full updates with the built-in images against the simulated logger.
//
// Unpaced: the time of a run beyond the pauses the protocol prescribes, per exchange, next to a
// bare loop that replays the very same bytes and pauses against a fresh simulated logger over
// its pseudo-terminal without the link (no purge, no retries, no checks), in the same run.
// Paced at 9600 baud: the whole run next to the wire time of every byte sent and received plus
// the prescribed pauses.
// Behind a USB adapter (--usb): the whole run with format, and the format alone, with the
// adapter's latency timer at its 16 ms default and at the 1 ms of low latency, unpaced, so that
// what the timer costs stands out.
//
// Usage: update_bench [--images 1,2,...] [--unpaced] [--paced] [--usb] [--rounds N] [--sim PATH]
//   Without --unpaced, --paced or --usb only the unpaced comparison runs. Unpaced, each image runs
//   N times (default 3) both ways and the quickest round of each counts, the one least disturbed by
//   other load. A paced run of one image takes minutes (every record and its echo at 9600 baud).

#include "bootloader/UpdateRun.h"
#include "firmware/Catalogue.h"
#include "link/NotificationQueue.h"
#include "link/RunThread.h"
#include "link/posix/PosixSerialPort.h"
#include "tests/support/ChildProcess.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;

double SecondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Times from one write to the next where no pause lies between: one exchange each, with all the
// work around it. Their median shrugs off the exchanges that other load on the machine delayed.
class Cycles {
public:
    void Write() {
        const auto now = SteadyClock::now();
        if (started_ && !paused_)
            times.push_back(std::chrono::duration<double, std::micro>(now - last_).count());
        started_ = true;
        paused_ = false;
        last_ = now;
    }
    void Paused() { paused_ = true; }

    std::vector<double> times;

private:
    bool started_ = false, paused_ = false;
    SteadyClock::time_point last_;
};

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// What the run did, in order: bytes written, bytes read, pauses.
struct Step {
    enum Kind { Write, Read, Pause } kind;
    std::vector<uint8_t> bytes; // Write
    uint32_t count = 0;         // Read
    int32_t ms = 0;             // Pause
};

class Recorder : public klx::WireTap, public klx::Clock {
public:
    void OnWire(klx::WireDirection direction, klx::WireKind, const uint8_t* data,
                uint32_t count) noexcept override {
        std::lock_guard lock(mutex);
        if (direction == klx::WireDirection::Sent) {
            cycles.Write();
            steps.push_back({Step::Write, std::vector<uint8_t>(data, data + count)});
            ++exchanges;
            sent += count;
        } else {
            steps.push_back({Step::Read, {}, count});
            received += count;
        }
    }
    void SleepMs(int32_t ms, const std::stop_token& stop) override {
        {
            std::lock_guard lock(mutex);
            steps.push_back({Step::Pause, {}, 0, ms});
            pauseMs += ms;
            cycles.Paused();
        }
        const auto start = SteadyClock::now();
        klx::SystemClock().SleepMs(ms, stop);
        const double slept = SecondsSince(start);
        std::lock_guard lock(mutex);
        sleptSeconds += slept;
    }
    int64_t NowMs() override { return klx::SystemClock().NowMs(); }

    std::mutex mutex;
    std::vector<Step> steps;
    int64_t exchanges = 0, sent = 0, received = 0, pauseMs = 0;
    double sleptSeconds = 0; // the pauses as long as they really took
    Cycles cycles;
};

struct Sim {
    std::unique_ptr<klx::test::ChildProcess> process;
    std::string pty;
};

Sim StartSim(const std::string& path, int slot, bool paced,
             const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"--preset", std::to_string(slot)};
    if (paced)
        args.insert(args.end(), {"--baud", "9600"});
    args.insert(args.end(), extra.begin(), extra.end());
    Sim sim;
    sim.process = std::make_unique<klx::test::ChildProcess>(path, args, std::vector<std::string>{},
                                                            "", "", true);
    sim.pty = sim.process->FirstLine();
    if (sim.pty.empty())
        throw std::runtime_error("the simulated logger did not start");
    return sim;
}

void StopSim(Sim& sim) {
    sim.process->Signal(SIGTERM);
    sim.process->Wait(5000);
}

struct UpdateResult {
    bool ok = false;
    double seconds = 0;       // the whole run
    double formatSeconds = 0; // from the format's beginning to the end of the run
};

// One update choosing among the built-in images (with the format when asked), on a thread of its
// own while this one waits for its final notification.
UpdateResult TimedUpdate(const std::string& pty, Recorder& recorder, bool format = false) {
    auto sink = std::make_shared<klx::QueueSink>();
    klx::UpdateRunContext context;
    context.port = pty;
    context.catalogue = std::make_shared<const klx::Catalogue>();
    context.settings.format = format;
    context.sink = sink;
    context.env.clock = &recorder;
    context.env.tap = &recorder;
    klx::RunThread run;
    const auto start = SteadyClock::now();
    run.Start([context](std::stop_token stop) { klx::RunUpdate(context, std::move(stop)); });
    UpdateResult result;
    std::optional<SteadyClock::time_point> formatStart;
    for (;;) {
        auto n = sink->WaitPop(std::chrono::minutes(10));
        if (!n)
            break;
        if (n->code == klx::NotifyCode::FormatBegin)
            formatStart = SteadyClock::now();
        if (klx::IsFinalNotification(n->code)) {
            result.seconds = SecondsSince(start);
            if (formatStart)
                result.formatSeconds = SecondsSince(*formatStart);
            result.ok = n->code == klx::NotifyCode::Success;
            if (!result.ok)
                std::fprintf(stderr, "run ended with notification %d, value %d\n",
                             klx::ToInt(n->code), n->value);
            break;
        }
    }
    run.WaitFor(std::chrono::seconds(5));
    return result;
}

// The recorded steps without the link: write, read exactly what the run read, sleep.
// Returns the time beyond the pauses as they really took.
double ReplayBare(const std::string& pty, const std::vector<Step>& steps, Cycles& cycles) {
    std::error_code why;
    // Closed on the way out, after the time has been taken.
    const std::unique_ptr<klx::PosixSerialPort> port = klx::PosixSerialPort::Open(pty, 9600, why);
    if (!port)
        throw std::runtime_error("cannot open " + pty);
    const int fd = port->Descriptor();
    uint8_t buf[512];
    double slept = 0;
    const auto start = SteadyClock::now();
    for (const Step& s : steps) {
        if (s.kind == Step::Pause) {
            const auto pauseStart = SteadyClock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(s.ms));
            slept += SecondsSince(pauseStart);
            cycles.Paused();
        } else if (s.kind == Step::Write) {
            cycles.Write();
            for (size_t sent = 0; sent < s.bytes.size();) {
                const ssize_t w = ::write(fd, s.bytes.data() + sent, s.bytes.size() - sent);
                if (w > 0)
                    sent += static_cast<size_t>(w);
                else
                    ::poll(nullptr, 0, 1);
            }
        } else {
            for (uint32_t got = 0; got < s.count;) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 2000) <= 0)
                    throw std::runtime_error("bare loop: reply missing");
                const ssize_t r = ::read(fd, buf, std::min<size_t>(sizeof buf, s.count - got));
                if (r > 0)
                    got += static_cast<uint32_t>(r);
            }
        }
    }
    return SecondsSince(start) - slept;
}

int64_t PauseMs(const std::vector<Step>& steps) {
    int64_t ms = 0;
    for (const Step& s : steps)
        if (s.kind == Step::Pause)
            ms += s.ms;
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> images;
    bool unpaced = false, paced = false, usb = false;
    int rounds = 3;
    std::string simPath = KLX_SIM_PATH;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--images" && i + 1 < argc) {
            std::stringstream list(argv[++i]);
            for (std::string n; std::getline(list, n, ',');)
                images.push_back(std::atoi(n.c_str()));
        } else if (a == "--unpaced") {
            unpaced = true;
        } else if (a == "--paced") {
            paced = true;
        } else if (a == "--usb") {
            usb = true;
        } else if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--sim" && i + 1 < argc) {
            simPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: update_bench [--images 1,2,...] [--unpaced] [--paced] "
                                 "[--usb] [--rounds N] [--sim PATH]\n");
            return 2;
        }
    }
    if (images.empty())
        images = {1, 2, 3, 4, 5, 6};
    if (!unpaced && !paced && !usb)
        unpaced = true;

    try {
        if (unpaced) {
            std::printf("unpaced: time beyond the prescribed pauses, per exchange\n");
            std::printf("%5s %9s %9s %9s | %10s %10s %6s | %10s %10s %6s\n", "", "", "", "",
                        "best round", "per exch.", "", "median", "exchange", "");
            std::printf("%5s %9s %9s %9s | %10s %10s %6s | %10s %10s %6s\n", "image", "exchanges",
                        "run s", "pauses s", "update us", "bare us", "ratio", "update us",
                        "bare us", "ratio");
            for (int slot : images) {
                // Time beyond the pauses, which are taken as long as they really lasted: an
                // oversleep of the scheduler is no cost of the exchanges.
                double bestUpdate = 1e9, bestBare = 1e9, bestRun = 1e9, pauses = 0;
                int64_t exchanges = 0;
                std::vector<double> updateCycles, bareCycles;
                for (int r = 0; r < rounds; ++r) {
                    Recorder recorder;
                    Sim sim = StartSim(simPath, slot, false);
                    const UpdateResult update = TimedUpdate(sim.pty, recorder);
                    StopSim(sim);
                    if (!update.ok)
                        return 1;
                    Sim fresh = StartSim(simPath, slot, false);
                    Cycles replayed;
                    const double bare = ReplayBare(fresh.pty, recorder.steps, replayed);
                    updateCycles.insert(updateCycles.end(), recorder.cycles.times.begin(),
                                        recorder.cycles.times.end());
                    bareCycles.insert(bareCycles.end(), replayed.times.begin(),
                                      replayed.times.end());
                    StopSim(fresh);
                    pauses = PauseMs(recorder.steps) / 1000.0;
                    exchanges = recorder.exchanges;
                    bestRun = std::min(bestRun, update.seconds);
                    bestUpdate = std::min(bestUpdate, update.seconds - recorder.sleptSeconds);
                    bestBare = std::min(bestBare, bare);
                }
                const double perUpdate = bestUpdate / exchanges * 1e6;
                const double perBare = bestBare / exchanges * 1e6;
                const double medianUpdate = Median(updateCycles);
                const double medianBare = Median(bareCycles);
                std::printf("%5d %9lld %9.3f %9.3f | %10.1f %10.1f %6.2f | %10.1f %10.1f %6.2f\n",
                            slot, static_cast<long long>(exchanges), bestRun, pauses, perUpdate,
                            perBare, perUpdate / perBare, medianUpdate, medianBare,
                            medianUpdate / medianBare);
                std::fflush(stdout);
            }
        }
        if (paced) {
            std::printf("paced at 9600 baud: whole run against wire time plus prescribed pauses\n");
            std::printf("%5s %10s %10s %10s %10s %7s\n", "image", "bytes", "wire s", "pauses s",
                        "run s", "ratio");
            for (int slot : images) {
                Recorder recorder;
                Sim sim = StartSim(simPath, slot, true);
                const UpdateResult update = TimedUpdate(sim.pty, recorder);
                StopSim(sim);
                if (!update.ok)
                    return 1;
                const int64_t bytes = recorder.sent + recorder.received;
                const double wire = bytes * 10.0 / 9600.0;
                const double pauses = recorder.pauseMs / 1000.0;
                std::printf("%5d %10lld %10.3f %10.3f %10.3f %7.3f\n", slot,
                            static_cast<long long>(bytes), wire, pauses, update.seconds,
                            update.seconds / (wire + pauses));
                std::fflush(stdout);
            }
        }
        if (usb) {
            std::printf("USB adapter, unpaced, update with format: latency timer 16 ms against "
                        "low latency (1 ms), quickest of %d rounds\n",
                        rounds);
            std::printf("%5s %9s | %10s %10s %6s | %10s %10s %6s\n", "image", "exchanges",
                        "run 16 ms", "run 1 ms", "ratio", "fmt 16 ms", "fmt 1 ms", "ratio");
            for (int slot : images) {
                UpdateResult best[2];
                int64_t exchanges = 0;
                for (int lowLatency = 0; lowLatency < 2; ++lowLatency) {
                    std::vector<std::string> adapter = {"--usb-latency-ms", "16"};
                    if (lowLatency)
                        adapter.push_back("--usb-low-latency");
                    best[lowLatency].seconds = 1e9;
                    for (int r = 0; r < rounds; ++r) {
                        Recorder recorder;
                        Sim sim = StartSim(simPath, slot, false, adapter);
                        const UpdateResult update = TimedUpdate(sim.pty, recorder, true);
                        StopSim(sim);
                        if (!update.ok)
                            return 1;
                        exchanges = recorder.exchanges;
                        if (update.seconds < best[lowLatency].seconds)
                            best[lowLatency] = update;
                    }
                }
                std::printf("%5d %9lld | %10.3f %10.3f %6.2f | %10.3f %10.3f %6.2f\n", slot,
                            static_cast<long long>(exchanges), best[0].seconds, best[1].seconds,
                            best[0].seconds / best[1].seconds, best[0].formatSeconds,
                            best[1].formatSeconds, best[0].formatSeconds / best[1].formatSeconds);
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "update_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
