#include "SoakRun.h"

#include "PortCheck.h"
#include "SimChild.h"
#include "Verdict.h"

#include "bootloader/UpdateRun.h"
#include "firmware/Catalogue.h"
#include "link/NotificationQueue.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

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

std::string OutcomeOf(const WorkerRun& run) {
    switch (run.finalCode) {
    case ToInt(NotifyCode::Success):
        return "0 success";
    case ToInt(NotifyCode::Failure):
        return "10/" + std::to_string(run.finalValue);
    case ToInt(NotifyCode::CommRestart):
        return "13 communication";
    default:
        return "no outcome";
    }
}

// Waits, up to untilMs after start, for the final notification of the run.
void AwaitFinal(QueueSink& sink, int64_t untilMs, SteadyClock::time_point start, WorkerRun& run) {
    while (run.finalCode < 0) {
        const int64_t left = untilMs - MsSince(start);
        if (left <= 0)
            return;
        const auto n = sink.WaitPop(std::chrono::milliseconds(left));
        if (!n)
            return;
        if (IsFinalNotification(n->code)) {
            run.finalCode = ToInt(n->code);
            run.finalValue = n->value;
            run.elapsedMs = MsSince(start);
            ++run.finals;
        }
    }
}

void RemoveFile(const std::string& path) {
    std::remove(path.c_str());
}

} // namespace

int64_t WorkerRunBoundMs(const FaultPlan& plan, int32_t recordCount, int32_t allowanceMs) {
    const int64_t fixedMs = plan.openWaitMs + kWakePausesMs + kBootloaderEntryPauseMs +
                            kAfterProgrammingMs + kRestartPauseMs +
                            (plan.format ? kFormatPausesMs : 0);
    // wakes, identity twice, entry, platform and class read, start, records, end, identity
    int64_t exchanges = 2 + 2 + 1 + 2 + 1 + recordCount + 1 + 1;
    if (plan.format)
        exchanges += 1 + 2 * kBlocks + 1 + 1;
    // Every spoiled try costs at most one worst try; besides, any run may end on one exchange
    // that fails all its tries.
    const int64_t faultMs =
        (plan.spoiledTries + kTriesPerExchange) * (kWorstTryMs + plan.tryWaitMs);
    return fixedMs + exchanges * (allowanceMs + plan.exchangeWaitMs) + faultMs + plan.extraWaitMs +
           kSlackMs;
}

RunResult RunOne(const SoakSettings& settings, const FaultPlan& plan, int32_t index,
                 RunThread& worker) {
    RunResult result;
    result.plan = plan;
    const auto runStart = SteadyClock::now();
    const std::string stem = settings.workDir + "/run" + std::to_string(index);
    const std::string recordsFile = stem + "-records.txt";
    const std::string transcriptFile = stem + "-transcript.txt";
    const std::string stderrFile = stem + "-sim-stderr.txt";

    const std::vector<std::string> image = ImageDataRecords(plan.preset);
    const auto catalogue = std::make_shared<const Catalogue>();
    const uint16_t imageClass = catalogue->Header(plan.preset).loggerClass;
    const int64_t boundMs =
        WorkerRunBoundMs(plan, static_cast<int32_t>(image.size()), settings.exchangeAllowanceMs);

    std::vector<std::string> args = plan.simArgs;
    args.insert(args.end(), {"--records-out", recordsFile, "--transcript-out", transcriptFile});
    SimChild sim;
    std::string error;
    if (!sim.Start(settings.simProgram, args, stderrFile, error)) {
        result.problems.push_back("simulator: " + error);
        result.simCrash = true;
        return result;
    }
    const std::string port = sim.SlavePath();

    // What the front end hands a run the user starts; its own repeats run with the same.
    UpdateRunContext context;
    context.port = port;
    context.settings.format = plan.format;
    context.catalogue = catalogue;
    // Shared with the worker, which may outlive this function when it cannot be ended.
    const auto chosenSlot = std::make_shared<std::atomic<int32_t>>(kNoSlot);
    bool simKilled = false;

    for (int32_t attempt = 0; attempt <= settings.maxRepeats; ++attempt) {
        WorkerRun run;
        run.boundMs = boundMs;
        auto sink = std::make_shared<QueueSink>();
        context.sink = sink;
        const auto start = SteadyClock::now();
        worker.Start([context, chosenSlot](std::stop_token stop) {
            RunUpdate(context, std::move(stop), chosenSlot.get());
        });

        AwaitFinal(*sink, boundMs + kEndGraceMs, start, run);
        if (run.finalCode < 0) {
            worker.RequestStop(); // Cancel
            AwaitFinal(*sink, boundMs + 2 * kEndGraceMs, start, run);
        }
        if (run.finalCode < 0) {
            sim.Kill();
            simKilled = true;
            AwaitFinal(*sink, boundMs + 3 * kEndGraceMs, start, run);
        }
        if (run.finalCode < 0 || run.elapsedMs > boundMs) {
            result.hang = true;
            result.problems.push_back("worker run " + std::to_string(attempt + 1) + " took " +
                                      (run.finalCode < 0 ? std::string("forever")
                                                         : std::to_string(run.elapsedMs) + " ms") +
                                      ", bound " + std::to_string(boundMs) + " ms");
        }
        // The body returns right after its final notification; nothing may follow it.
        if (!worker.WaitFor(std::chrono::milliseconds(kWorkerGoneMs))) {
            result.stuck = true;
            result.problems.push_back("worker body did not return");
        }
        int32_t after = 0;
        while (const auto n = sink->TryPop()) {
            ++after;
            if (IsFinalNotification(n->code))
                ++run.finals;
        }
        if (run.finals != 1 || after > 0) {
            result.finalCountWrong = true;
            result.problems.push_back("worker run " + std::to_string(attempt + 1) + ": " +
                                      std::to_string(run.finals) + " final notifications, " +
                                      std::to_string(after) + " notifications after the final");
        }
        result.workerRuns.push_back(run);
        if (result.stuck || run.finalCode < 0)
            break;

        // A simulator that hangs up goes away with its terminal (or its listener); only the
        // worker's own descriptors and connections can be checked then.
        if (plan.kind == "hangup-after-records")
            sim.WaitExit(kSimStopMs);
        const std::string busy = CheckPortFree(port, sim.Running());
        if (!busy.empty()) {
            result.portNotFree = true;
            result.problems.push_back("after worker run " + std::to_string(attempt + 1) + ": " +
                                      busy);
        }
        const bool repeat = run.finalCode == ToInt(NotifyCode::CommRestart) ||
                            (run.finalCode == ToInt(NotifyCode::Failure) && run.finalValue == 44);
        if (!repeat)
            break;
    }

    std::string how;
    const bool simEndedWell = sim.Stop(kSimStopMs, how);
    if (!simEndedWell && !simKilled) {
        result.simCrash = true;
        result.problems.push_back("simulator " + how);
    }

    const WorkerRun& last = result.workerRuns.back();
    result.outcome = OutcomeOf(last);
    const bool success = last.finalCode == ToInt(NotifyCode::Success);
    if (!result.stuck && !simKilled) {
        const SimEvidence evidence =
            ReadSimEvidence(recordsFile, transcriptFile, plan.classAfterRestart);
        std::string disagreement =
            CheckAgreement(success, evidence, image, imageClass, plan.format);
        if (disagreement.empty() && success && chosenSlot->load() != plan.preset)
            disagreement = "success with slot " + std::to_string(chosenSlot->load()) +
                           " chosen for the board of slot " + std::to_string(plan.preset);
        if (!disagreement.empty()) {
            result.mismatch = true;
            result.problems.push_back(disagreement);
        }
    }
    result.totalMs = MsSince(runStart);
    if (!settings.keepFiles && result.problems.empty()) {
        RemoveFile(recordsFile);
        RemoveFile(transcriptFile);
        RemoveFile(stderrFile);
    }
    return result;
}

} // namespace klx::soak
