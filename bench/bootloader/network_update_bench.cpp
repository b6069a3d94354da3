// Whole updates over network ports next to the pseudo-terminal, measured in one run, on the
// loopback address only.
//
// Unpaced: the time of a run beyond the pauses the protocol prescribes, per exchange, for the
// simulator's pseudo-terminal, socket:// and rfc2217:// to klx56-sim --listen, and socket:// and
// rfc2217:// through ser2net in front of the simulator's pseudo-terminal (set up to forward at
// once, and once more with ser2net's own defaults); each as a ratio to the pseudo-terminal. The
// transports take their rounds in turn, so that other load falls on all of them alike, and the
// quickest round of each counts. Paced (--paced): the simulator at 9600 baud with a modelled
// network round trip (--rtt-ms, default 20) on socket:// and rfc2217://, beside the pseudo-terminal
// and ser2net without one, all at once. The goal of a network port is the wire time plus the
// prescribed pauses plus one round trip per exchange, nothing more: no Nagle, no polling. A paced
// run takes minutes.
//
// Usage: network_update_bench [--image N] [--rounds N] [--paced] [--rtt-ms MS]
//   (image 5 by default, the shortest; 3 rounds)

#include "bootloader/UpdateRun.h"
#include "firmware/Catalogue.h"
#include "link/NotificationQueue.h"
#include "link/RunThread.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Ser2NetServer.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
using klx::test::ChildProcess;
using klx::test::Ser2NetAccepter;
using klx::test::Ser2NetForwarding;
using klx::test::Ser2NetServer;

double SecondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Counts the exchanges and the bytes, takes the pauses as long as they really last, and the
// times from one write to the next where no pause lies between: one exchange each, with all the
// work around it.
class Recorder : public klx::WireTap, public klx::Clock {
public:
    void OnWire(klx::WireDirection direction, klx::WireKind, const uint8_t*,
                uint32_t count) noexcept override {
        std::lock_guard lock(mutex_);
        if (direction != klx::WireDirection::Sent) {
            received += count;
            return;
        }
        const auto now = SteadyClock::now();
        if (started_ && !paused_)
            cycles.push_back(std::chrono::duration<double, std::micro>(now - last_).count());
        started_ = true;
        paused_ = false;
        last_ = now;
        ++exchanges;
        sent += count;
    }
    void SleepMs(int32_t ms, const std::stop_token& stop) override {
        {
            std::lock_guard lock(mutex_);
            paused_ = true;
            pauseMs += ms;
        }
        const auto start = SteadyClock::now();
        klx::SystemClock().SleepMs(ms, stop);
        std::lock_guard lock(mutex_);
        sleptSeconds += SecondsSince(start);
    }
    int64_t NowMs() override { return klx::SystemClock().NowMs(); }

    int64_t exchanges = 0, sent = 0, received = 0, pauseMs = 0;
    double sleptSeconds = 0;
    std::vector<double> cycles;

private:
    std::mutex mutex_;
    bool started_ = false, paused_ = false;
    SteadyClock::time_point last_;
};

bool TimedUpdate(const std::string& port, Recorder& recorder, double& seconds) {
    auto sink = std::make_shared<klx::QueueSink>();
    klx::UpdateRunContext context;
    context.port = port;
    context.catalogue = std::make_shared<const klx::Catalogue>();
    context.sink = sink;
    context.env.clock = &recorder;
    context.env.tap = &recorder;
    klx::RunThread run;
    const auto start = SteadyClock::now();
    run.Start([context](std::stop_token stop) { klx::RunUpdate(context, std::move(stop)); });
    bool ok = false;
    while (auto n = sink->WaitPop(std::chrono::minutes(20))) {
        if (klx::IsFinalNotification(n->code)) {
            seconds = SecondsSince(start);
            ok = n->code == klx::NotifyCode::Success;
            if (!ok)
                std::fprintf(stderr, "%s: run ended with notification %d, value %d\n", port.c_str(),
                             klx::ToInt(n->code), n->value);
            break;
        }
    }
    run.WaitFor(std::chrono::seconds(5));
    return ok;
}

// One way to the simulated logger: its simulator, a device server if any, and the port name.
struct Transport {
    Transport(const char* transportName, std::vector<std::string> ownSimArgs,
              std::string portScheme, std::optional<Ser2NetAccepter> accepter,
              Ser2NetForwarding serverForwarding = Ser2NetForwarding::AtOnce)
        : name(transportName), simArgs(std::move(ownSimArgs)), scheme(std::move(portScheme)),
          ser2net(accepter), forwarding(serverForwarding) {}

    const char* name;
    std::vector<std::string> simArgs;
    std::string scheme;                     // empty: the pseudo-terminal itself
    std::optional<Ser2NetAccepter> ser2net; // in front of the pseudo-terminal
    Ser2NetForwarding forwarding;

    std::unique_ptr<ChildProcess> sim;
    std::unique_ptr<Ser2NetServer> server;
    std::string port;

    void Start(const std::string& dir, int image, const std::vector<std::string>& more) {
        std::vector<std::string> args = {"--preset", std::to_string(image)};
        args.insert(args.end(), simArgs.begin(), simArgs.end());
        args.insert(args.end(), more.begin(), more.end());
        sim = std::make_unique<ChildProcess>(KLX_SIM_PATH, args, std::vector<std::string>{}, "", "",
                                             true);
        const std::string line = sim->FirstLine();
        if (line.empty())
            throw std::runtime_error(std::string(name) + ": the simulated logger did not start");
        if (ser2net) {
            server =
                std::make_unique<Ser2NetServer>(KLX_SER2NET_PATH, dir, line, *ser2net, forwarding);
            if (!server->Started())
                throw std::runtime_error("ser2net did not start:\n" + server->Log());
            port = server->Url();
        } else if (!scheme.empty()) {
            std::smatch m;
            if (!std::regex_search(line, m, std::regex("(\\d+)\\s*$")))
                throw std::runtime_error("no port in \"" + line + "\"");
            port = scheme + "://127.0.0.1:" + m[1].str();
        } else {
            port = line;
        }
    }
    void Stop() {
        server.reset();
        if (sim) {
            sim->Signal(SIGTERM);
            sim->Wait(5000);
        }
        sim.reset();
    }
};

std::vector<Transport> AllTransports() {
    std::vector<Transport> all;
    all.push_back(Transport("pseudo-terminal", {}, "", std::nullopt));
    all.push_back(
        Transport("socket:// to klx56-sim", {"--listen", "tcp:0"}, "socket", std::nullopt));
    all.push_back(
        Transport("rfc2217:// to klx56-sim", {"--listen", "rfc2217:0"}, "rfc2217", std::nullopt));
    all.push_back(Transport("socket:// via ser2net", {}, "", Ser2NetAccepter::Tcp));
    all.push_back(Transport("rfc2217:// via ser2net", {}, "", Ser2NetAccepter::Rfc2217));
    all.push_back(Transport("socket:// via ser2net dflt", {}, "", Ser2NetAccepter::Tcp,
                            Ser2NetForwarding::Defaults));
    return all;
}

struct Best {
    double beyond = 1e9; // seconds beyond the pauses, quickest round
    int64_t exchanges = 0;
    std::vector<double> cycles;
};

int Unpaced(const std::string& dir, int image, int rounds) {
    std::vector<Transport> transports = AllTransports();
    std::vector<Best> best(transports.size());
    for (auto& t : transports)
        t.Start(dir, image, {});
    for (int r = 0; r < rounds; ++r) {
        for (size_t i = 0; i < transports.size(); ++i) {
            Recorder recorder;
            double seconds = 0;
            if (!TimedUpdate(transports[i].port, recorder, seconds))
                return 1;
            best[i].beyond = std::min(best[i].beyond, seconds - recorder.sleptSeconds);
            best[i].exchanges = recorder.exchanges;
            best[i].cycles.insert(best[i].cycles.end(), recorder.cycles.begin(),
                                  recorder.cycles.end());
        }
    }
    for (auto& t : transports)
        t.Stop();

    std::printf("unpaced, image %d, quickest of %d rounds: time beyond the prescribed pauses\n",
                image, rounds);
    std::printf("%-26s %9s %10s %14s %7s %16s %7s\n", "transport", "exchanges", "beyond s",
                "per exch. us", "ratio", "median exch. us", "ratio");
    const double ptyPer = best[0].beyond / static_cast<double>(best[0].exchanges) * 1e6;
    const double ptyMedian = Median(best[0].cycles);
    for (size_t i = 0; i < transports.size(); ++i) {
        const double per = best[i].beyond / static_cast<double>(best[i].exchanges) * 1e6;
        const double median = Median(best[i].cycles);
        std::printf("%-26s %9lld %10.3f %14.1f %7.2f %16.1f %7.2f\n", transports[i].name,
                    static_cast<long long>(best[i].exchanges), best[i].beyond, per, per / ptyPer,
                    median, median / ptyMedian);
    }
    std::fflush(stdout);
    return 0;
}

int Paced(const std::string& dir, int image, int rttMs) {
    std::vector<Transport> transports = AllTransports();
    const std::vector<std::string> paced = {"--baud", "9600"};
    std::vector<std::string> withRoundTrip = paced;
    withRoundTrip.insert(withRoundTrip.end(), {"--rtt-ms", std::to_string(rttMs)});
    for (auto& t : transports)
        t.Start(dir, image, t.scheme.empty() ? paced : withRoundTrip);

    struct Result {
        Recorder recorder;
        double seconds = 0;
        bool ok = false;
    };
    std::vector<Result> results(transports.size());
    {
        // The runs wait on the line almost all the time: all at once take the time of one.
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < transports.size(); ++i)
            threads.emplace_back([&, i] {
                results[i].ok =
                    TimedUpdate(transports[i].port, results[i].recorder, results[i].seconds);
            });
    }
    for (auto& t : transports)
        t.Stop();
    for (const auto& r : results)
        if (!r.ok)
            return 1;

    std::printf("paced at 9600 baud, image %d; socket:// and rfc2217:// to klx56-sim with a "
                "modelled round trip of %d ms\n",
                image, rttMs);
    std::printf("goal: wire time + prescribed pauses (+ one round trip per exchange where one is "
                "modelled)\n");
    std::printf("%-26s %9s %8s %9s %8s %8s %14s\n", "transport", "exchanges", "wire s", "pauses s",
                "goal s", "run s", "extra/exch. ms");
    for (size_t i = 0; i < transports.size(); ++i) {
        const Recorder& rec = results[i].recorder;
        const double wire = static_cast<double>(rec.sent + rec.received) * 10.0 / 9600.0;
        const double pauses = rec.pauseMs / 1000.0;
        const bool modelled = !transports[i].scheme.empty();
        const double goal =
            wire + pauses + (modelled ? static_cast<double>(rec.exchanges) * rttMs / 1000.0 : 0.0);
        std::printf("%-26s %9lld %8.3f %9.3f %8.3f %8.3f %14.2f\n", transports[i].name,
                    static_cast<long long>(rec.exchanges), wire, pauses, goal, results[i].seconds,
                    (results[i].seconds - goal) / static_cast<double>(rec.exchanges) * 1000.0);
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int image = 5, rounds = 3, rttMs = 20;
    bool paced = false, usage = false;
    for (int i = 1; i < argc && !usage; ++i) {
        const std::string a = argv[i];
        if (a == "--image" && i + 1 < argc)
            image = std::clamp(std::atoi(argv[++i]), 1, 6);
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--rtt-ms" && i + 1 < argc)
            rttMs = std::max(0, std::atoi(argv[++i]));
        else if (a == "--paced")
            paced = true;
        else
            usage = true;
    }
    if (usage) {
        std::fprintf(stderr, "usage: network_update_bench [--image N] [--rounds N] [--paced] "
                             "[--rtt-ms MS]\n");
        return 2;
    }
    char pattern[] = "/tmp/klx-net-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const std::string dir = pattern;
    int status = 0;
    try {
        status = Unpaced(dir, image, rounds);
        if (status == 0 && paced)
            status = Paced(dir, image, rttMs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "network_update_bench: %s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return status;
}
