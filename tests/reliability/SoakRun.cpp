#include "SoakRun.h"

#include "SimChild.h"
#include "Verdict.h"

#include "bootloader/KLX56CommThread.h"
#include "bootloader/Options.h"
#include "firmware/Catalogue.h"
#include "link/CommThread.h"
#include "link/Notifications.h"
#include "link/PortIo.h"

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <unistd.h>

namespace klx::soak {

namespace {

using SteadyClock = std::chrono::steady_clock;

int64_t MsSince(SteadyClock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since)
        .count();
}

// The protocol's waits: 100 ms between tries, a read bounded by 200 ms + 1 ms per character
// (339 ms for a record echo, the longest), the simulator's late replies 30 ms after that.
constexpr int64_t kWorstTryMs = 339 + 30 + 100;
constexpr int64_t kTriesPerExchange = 5;
constexpr int64_t kWakePausesMs = 2 * 100;
constexpr int64_t kBootloaderEntryPauseMs = 1;
constexpr int64_t kAfterProgrammingMs = 500;
constexpr int64_t kRestartPauseMs = 2000;
constexpr int64_t kFormatPausesMs = 10 + 10 + 2000;
constexpr int64_t kBlocks = 1024;
constexpr int64_t kSlackMs = 5000;

// A worker that has overrun its bound gets this long to end by itself, then Cancel, then the
// simulator is killed under it (its port calls fail); each step has this much time.
constexpr int32_t kEndGraceMs = 15000;
constexpr int32_t kWorkerGoneMs = 5000;
constexpr int32_t kSimStopMs = 5000;

std::string OutcomeOf(const TWorkerRun& run) {
    switch (run.FinalCode) {
    case NOTIFY_SUCCESS:
        return "0 success";
    case NOTIFY_FAILURE:
        return "10/" + std::to_string(run.FinalValue);
    case NOTIFY_COMM_RESTART:
        return "13 communication";
    default:
        return "no outcome";
    }
}

// Waits, up to untilMs after start, for the final notification of the run.
void AwaitFinal(QueueSink& sink, int64_t untilMs, SteadyClock::time_point start, TWorkerRun& run) {
    while (run.FinalCode < 0) {
        const int64_t left = untilMs - MsSince(start);
        if (left <= 0)
            return;
        const auto n = sink.waitPop(std::chrono::milliseconds(left));
        if (!n)
            return;
        if (IsFinalNotification(n->code)) {
            run.FinalCode = n->code;
            run.FinalValue = n->value;
            run.ElapsedMs = MsSince(start);
            ++run.Finals;
        }
    }
}

// Descriptors of this process that still lead to the terminal.
int OpenDescriptorsOn(const std::string& path) {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return 0;
    while (dirent* e = readdir(dir)) {
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        char target[256];
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == path)
            ++count;
    }
    closedir(dir);
    return count;
}

// The port must be free for the front end's next run: nothing of the worker left open on it,
// and (while the simulator still serves it) an exclusive open succeeds.
std::string CheckPortFree(const std::string& path, bool simServing) {
    if (OpenDescriptorsOn(path) > 0)
        return "a descriptor on the port is still open";
    if (!simServing)
        return {};
    const PortHandle h = OpenComPort(path, 9600);
    if (h == INVALID_HANDLE_VALUE)
        return "the port cannot be opened again";
    CloseComPort(h);
    return {};
}

void RemoveFile(const std::string& path) {
    std::remove(path.c_str());
}

} // namespace

int64_t WorkerRunBoundMs(const TFaultPlan& plan, int32_t recordCount, int32_t allowanceMs) {
    const int64_t fixedMs = kWakePausesMs + kBootloaderEntryPauseMs + kAfterProgrammingMs +
                            kRestartPauseMs + (plan.Format ? kFormatPausesMs : 0);
    // wakes, identity twice, entry, platform and class read, start, records, end, identity
    int64_t exchanges = 2 + 2 + 1 + 2 + 1 + recordCount + 1 + 1;
    if (plan.Format)
        exchanges += 1 + 2 * kBlocks + 1 + 1;
    // Every spoiled try costs at most one worst try; besides, any run may end on one exchange
    // that fails all its tries.
    const int64_t faultMs = (plan.SpoiledTries + kTriesPerExchange) * kWorstTryMs;
    return fixedMs + exchanges * allowanceMs + faultMs + plan.ExtraWaitMs + kSlackMs;
}

TRunResult RunOne(const TSoakSettings& settings, const TFaultPlan& plan, int32_t index) {
    TRunResult result;
    result.Plan = plan;
    const auto runStart = SteadyClock::now();
    const std::string stem = settings.WorkDir + "/run" + std::to_string(index);
    const std::string recordsFile = stem + "-records.txt";
    const std::string transcriptFile = stem + "-transcript.txt";
    const std::string stderrFile = stem + "-sim-stderr.txt";

    const std::vector<std::string> image = ImageDataRecords(plan.Preset);
    const uint16_t imageClass = GetFirmwareHeader(plan.Preset).klx_class;
    const int64_t boundMs =
        WorkerRunBoundMs(plan, static_cast<int32_t>(image.size()), settings.ExchangeAllowanceMs);

    std::vector<std::string> args = plan.SimArgs;
    args.insert(args.end(), {"--records-out", recordsFile, "--transcript-out", transcriptFile});
    TSimChild sim;
    std::string error;
    if (!sim.Start(settings.SimProgram, args, stderrFile, error)) {
        result.Problems.push_back("simulator: " + error);
        result.SimCrash = true;
        return result;
    }
    const std::string port = sim.SlavePath();

    // The front end's preparation of a run the user starts; its own repeats keep the choice.
    ResetOptions();
    OptFormat = plan.Format;
    SelectedFirmware = -1;
    bool simKilled = false;

    for (int32_t attempt = 0; attempt <= settings.MaxRepeats; ++attempt) {
        TWorkerRun run;
        run.BoundMs = boundMs;
        auto sink = std::make_shared<QueueSink>();
        CancelRequested = false;
        const auto start = SteadyClock::now();
        TCommThread::Start(std::make_unique<TKLX56CommThread>(sink, 0, port));

        AwaitFinal(*sink, boundMs + kEndGraceMs, start, run);
        if (run.FinalCode < 0) {
            CancelRequested = true;
            AwaitFinal(*sink, boundMs + 2 * kEndGraceMs, start, run);
        }
        if (run.FinalCode < 0) {
            sim.Kill();
            simKilled = true;
            AwaitFinal(*sink, boundMs + 3 * kEndGraceMs, start, run);
        }
        if (run.FinalCode < 0 || run.ElapsedMs > boundMs) {
            result.Hang = true;
            result.Problems.push_back("worker run " + std::to_string(attempt + 1) + " took " +
                                      (run.FinalCode < 0 ? std::string("forever")
                                                         : std::to_string(run.ElapsedMs) + " ms") +
                                      ", bound " + std::to_string(boundMs) + " ms");
        }
        // The body returns right after its final notification; nothing may follow it.
        if (!TCommThread::WaitForWorkers(kWorkerGoneMs)) {
            result.Stuck = true;
            result.Problems.push_back("worker body did not return");
        }
        int32_t after = 0;
        while (const auto n = sink->tryPop()) {
            ++after;
            if (IsFinalNotification(n->code))
                ++run.Finals;
        }
        if (run.Finals != 1 || after > 0) {
            result.FinalCountWrong = true;
            result.Problems.push_back("worker run " + std::to_string(attempt + 1) + ": " +
                                      std::to_string(run.Finals) + " final notifications, " +
                                      std::to_string(after) + " notifications after the final");
        }
        result.WorkerRuns.push_back(run);
        if (result.Stuck || run.FinalCode < 0)
            break;

        // A simulator that hangs up goes away with its terminal; only the worker's own
        // descriptors can be checked then.
        if (plan.Kind == "hangup-after-records")
            sim.WaitExit(kSimStopMs);
        const std::string busy = CheckPortFree(port, sim.Running());
        if (!busy.empty()) {
            result.PortNotFree = true;
            result.Problems.push_back("after worker run " + std::to_string(attempt + 1) + ": " +
                                      busy);
        }
        const bool repeat = run.FinalCode == NOTIFY_COMM_RESTART ||
                            (run.FinalCode == NOTIFY_FAILURE && run.FinalValue == 44);
        if (!repeat)
            break;
    }

    std::string how;
    const bool simEndedWell = sim.Stop(kSimStopMs, how);
    if (!simEndedWell && !simKilled) {
        result.SimCrash = true;
        result.Problems.push_back("simulator " + how);
    }

    const TWorkerRun& last = result.WorkerRuns.back();
    result.Outcome = OutcomeOf(last);
    const bool success = last.FinalCode == NOTIFY_SUCCESS;
    if (!result.Stuck && !simKilled) {
        const TSimEvidence evidence =
            ReadSimEvidence(recordsFile, transcriptFile, plan.ClassAfterRestart);
        std::string disagreement =
            CheckAgreement(success, evidence, image, imageClass, plan.Format);
        if (disagreement.empty() && success && SelectedFirmware != plan.Preset)
            disagreement = "success with slot " + std::to_string(SelectedFirmware.load()) +
                           " chosen for the board of slot " + std::to_string(plan.Preset);
        if (!disagreement.empty()) {
            result.Mismatch = true;
            result.Problems.push_back(disagreement);
        }
    }
    result.TotalMs = MsSince(runStart);
    if (!settings.KeepFiles && result.Problems.empty()) {
        RemoveFile(recordsFile);
        RemoveFile(transcriptFile);
        RemoveFile(stderrFile);
    }
    return result;
}

} // namespace klx::soak
