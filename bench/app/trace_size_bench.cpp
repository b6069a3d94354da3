// The size of the trace of whole updates with the built-in images against the simulated logger
// at 9600 baud: each image updated twice in the same run, once traced as before the control
// events existed (the data lines alone) and once with them, the same trace writer both times.
//
// Usage: trace_size_bench [--images 1,2,...] [--unpaced] [--sim PATH]
//   Paced (the default) the simulated logger answers at the pace of a 9600 baud line, as a real
//   one does; a paced update takes minutes. --unpaced answers at once (the same exchanges, so
//   nearly the same trace, in seconds).

#include "app/NotificationTexts.h"
#include "app/WireTrace.h"
#include "bootloader/UpdateRun.h"
#include "firmware/Catalogue.h"
#include "link/NotificationQueue.h"
#include "link/RunThread.h"
#include "tests/support/ChildProcess.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TraceSize {
    bool ok = false;
    uint64_t bytes = 0;
    uint64_t dataLines = 0;
    uint64_t controlLines = 0;
    int repeats = 0;
};

constexpr int kMaxRepeats = 3;

TraceSize TracedUpdate(const std::string& simPath, int slot, bool paced, bool control,
                       const std::string& path) {
    std::vector<std::string> args = {"--preset", std::to_string(slot), "--exit-after-update"};
    if (paced)
        args.insert(args.end(), {"--baud", "9600"});
    klx::test::ChildProcess sim(simPath, args, std::vector<std::string>{}, "", "", true);
    const std::string pty = sim.FirstLine();
    if (pty.empty()) {
        std::fprintf(stderr, "the simulated logger did not start\n");
        std::exit(1);
    }
    std::filesystem::remove(path);
    TraceSize size;
    {
        klx::WireTrace trace(path, "trace_size_bench, port " + pty);
        auto sink = std::make_shared<klx::QueueSink>();
        klx::UpdateRunContext context;
        context.port = pty;
        context.catalogue = std::make_shared<const klx::Catalogue>();
        context.sink = sink;
        context.env.tap = &trace;
        context.env.control = control ? &trace : nullptr;
        // A communication failure is repeated after its pause, as the programs do: the trace of
        // a whole update holds its repeats.
        for (int repeat = 0; repeat <= kMaxRepeats && !size.ok; ++repeat) {
            if (repeat > 0) {
                ++size.repeats;
                std::this_thread::sleep_for(std::chrono::milliseconds(klx::kCommRestartWaitMs));
            }
            klx::RunThread run;
            run.Start(
                [context](std::stop_token stop) { klx::RunUpdate(context, std::move(stop)); });
            bool again = false;
            for (;;) {
                auto n = sink->WaitPop(std::chrono::minutes(30));
                if (!n)
                    break;
                if (klx::IsFinalNotification(n->code)) {
                    size.ok = n->code == klx::NotifyCode::Success;
                    again = n->code == klx::NotifyCode::CommRestart;
                    break;
                }
            }
            run.Join();
            if (!again)
                break;
        }
        trace.Finish();
    }
    sim.Signal(SIGTERM);
    sim.Wait(5000);
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size.bytes += line.size() + 1;
        if (line.size() > 12 && line.compare(9, 3, " ! ") == 0)
            ++size.controlLines;
        else if (line.rfind("====", 0) != 0)
            ++size.dataLines;
    }
    return size;
}

std::vector<int> ParseImages(const std::string& text) {
    std::vector<int> images;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');)
        images.push_back(std::atoi(item.c_str()));
    return images;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> images = {1, 2, 3, 4, 5, 6};
    bool paced = true;
    std::string simPath = KLX_SIM_PATH;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--images" && i + 1 < argc)
            images = ParseImages(argv[++i]);
        else if (arg == "--unpaced")
            paced = false;
        else if (arg == "--sim" && i + 1 < argc)
            simPath = argv[++i];
        else {
            std::fprintf(stderr, "usage: trace_size_bench [--images 1,2,...] [--unpaced] "
                                 "[--sim PATH]\n");
            return 2;
        }
    }
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("klx-trace-size-" + std::to_string(::getpid()) + ".trace"))
                                 .string();
    std::printf("%s, one whole update per image and way\n",
                paced ? "paced at 9600 baud" : "unpaced");
    std::printf("%-5s %12s %12s %8s %10s %13s %8s\n", "image", "data only", "with control", "ratio",
                "data lines", "control lines", "repeats");
    bool allOk = true;
    for (int slot : images) {
        const TraceSize before = TracedUpdate(simPath, slot, paced, false, path);
        const TraceSize after = TracedUpdate(simPath, slot, paced, true, path);
        allOk = allOk && before.ok && after.ok;
        std::printf("%-5d %10llu B %10llu B %8.3f %10llu %13llu %4d/%-3d%s\n", slot,
                    static_cast<unsigned long long>(before.bytes),
                    static_cast<unsigned long long>(after.bytes),
                    before.bytes ? static_cast<double>(after.bytes) / before.bytes : 0.0,
                    static_cast<unsigned long long>(after.dataLines),
                    static_cast<unsigned long long>(after.controlLines), before.repeats,
                    after.repeats, before.ok && after.ok ? "" : "  (an update failed)");
    }
    std::filesystem::remove(path);
    return allOk ? 0 : 1;
}
