// Two updates at once in one process, each over its own pseudo-terminal to its own simulated
// logger, each with its own lane (controller, port), sink and thread. Everything a run needs
// travels with it, so neither may see, slow or spoil the other: each logger ends up with its own
// image byte for byte, and a Cancel ends only the run it was meant for.

#include "FaultPlan.h"
#include "PortCheck.h"
#include "SimChild.h"

#include "app/Lane.h"
#include "link/Failure.h"
#include "link/NotificationQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace klx::soak {
namespace {

using namespace std::chrono_literals;

constexpr auto kRunLimit = 60s;
constexpr int32_t kSimStopMs = 5000;

// One update and what it left behind.
struct Lane {
    int32_t preset = 1; // the simulator plays the board of this built-in image
    bool cancelAtFirstProgress = false;

    std::string port;
    std::string recordsFile;
    std::vector<Notification> seen;
    LaneStep finalStep;
    bool finished = false;
    bool cancelSent = false;
    int32_t chosenSlot = kNoSlot;
    std::string portAfterFinal; // why the port was not free after the final; empty when it was
    std::vector<std::string> records;
};

// The front end's side of one run, on a thread of its own: a lane of its own, every
// notification handed to it, repeats started as it asks, and Cancel from the notification
// stream (the first progress report, so programming is under way), never from a timer.
void Drive(Lane& lane) {
    auto sink = std::make_shared<QueueSink>();
    LaneSetup setup;
    setup.port = lane.port;
    setup.catalogue = std::make_shared<const Catalogue>();
    setup.maxRepeats = 4;
    setup.cancelHoldsForRepeats = false;
    klx::Lane runs(setup, sink, SystemClock());
    runs.Start();
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    while (!lane.finished) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const std::optional<Notification> n = sink->WaitPop(std::max(left, 0ms));
        if (!n) {
            runs.CancelAndWait(10s);
            return;
        }
        lane.seen.push_back(*n);
        if (lane.cancelAtFirstProgress && !lane.cancelSent && n->code == NotifyCode::Progress) {
            runs.Cancel();
            lane.cancelSent = true;
        }
        const LaneStep step = runs.Handle(*n);
        switch (step.next) {
        case RunController::Next::None:
            break;
        case RunController::Next::RepeatAfterPause:
            std::this_thread::sleep_for(std::chrono::milliseconds(runs.RepeatPauseLeftMs()));
            runs.StartRepeat();
            break;
        case RunController::Next::RepeatNow:
            runs.StartRepeat();
            break;
        case RunController::Next::Finished:
            lane.finalStep = step;
            lane.finished = true;
            lane.chosenSlot = runs.Controller().ChosenSlot();
            // The final comes after the port has been closed: free at once, not eventually.
            lane.portAfterFinal = CheckPortFree(lane.port, true);
            break;
        }
    }
}

std::string TempPath(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "klx_concurrent_" + std::to_string(getpid()) + "_" +
           info->name() + "_" + name;
}

// Starts a simulator per lane, runs all lanes at once and collects what each logger holds.
void RunSideBySide(std::vector<Lane>& lanes) {
    std::vector<std::unique_ptr<SimChild>> sims;
    for (size_t i = 0; i < lanes.size(); ++i) {
        Lane& lane = lanes[i];
        lane.recordsFile = TempPath("sim" + std::to_string(i) + "-records.txt");
        std::remove(lane.recordsFile.c_str());
        sims.push_back(std::make_unique<SimChild>());
        std::string error;
        ASSERT_TRUE(sims.back()->Start(
            KLX_SIM_PATH,
            {"--preset", std::to_string(lane.preset), "--records-out", lane.recordsFile}, "",
            error))
            << error;
        lane.port = sims.back()->SlavePath();
    }
    {
        std::vector<std::jthread> drivers;
        for (Lane& lane : lanes)
            drivers.emplace_back([&lane] { Drive(lane); });
    }
    for (size_t i = 0; i < lanes.size(); ++i) {
        std::string how;
        EXPECT_TRUE(sims[i]->Stop(kSimStopMs, how)) << "simulator " << i << ": " << how;
        lanes[i].records = test::ReadLines(lanes[i].recordsFile);
        std::remove(lanes[i].recordsFile.c_str());
    }
}

int32_t FinalsIn(const std::vector<Notification>& seen) {
    int32_t finals = 0;
    for (const Notification& n : seen)
        finals += IsFinalNotification(n.code) ? 1 : 0;
    return finals;
}

TEST(ConcurrentRuns, EachLoggerGetsItsOwnImageAndACancelEndsOnlyItsRun) {
    struct Case {
        const char* what;
        bool cancelFirst;
    };
    const Case cases[] = {
        {"both run through", false},
        {"the first cancelled while programming", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Boards of two different images, so that a record sent to the wrong logger shows.
        std::vector<Lane> lanes(2);
        lanes[0].preset = 5;
        lanes[0].cancelAtFirstProgress = c.cancelFirst;
        lanes[1].preset = 3;
        RunSideBySide(lanes);

        for (size_t i = 0; i < lanes.size(); ++i) {
            const Lane& lane = lanes[i];
            SCOPED_TRACE("run " + std::to_string(i) + " on " + lane.port);
            ASSERT_TRUE(lane.finished) << "no final notification within the limit";
            EXPECT_EQ(FinalsIn(lane.seen), 1);
            EXPECT_TRUE(lane.portAfterFinal.empty()) << lane.portAfterFinal;
            const std::vector<std::string> image = ImageDataRecords(lane.preset);
            ASSERT_FALSE(image.empty());
            if (lane.cancelAtFirstProgress) {
                ASSERT_TRUE(lane.cancelSent) << "no progress report to cancel at";
                EXPECT_EQ(lane.seen.back(),
                          (Notification{NotifyCode::Failure, ToInt(FailureCode::Cancelled)}));
                EXPECT_EQ(lane.finalStep.exitStatus, ToInt(FailureCode::Cancelled));
                EXPECT_EQ(lane.finalStep.view.shown.message.value_or(""), "Process cancelled!");
                // Programming had begun and was cut short: part of the image, in order.
                EXPECT_FALSE(lane.records.empty());
                EXPECT_LT(lane.records.size(), image.size());
                EXPECT_TRUE(std::equal(lane.records.begin(), lane.records.end(), image.begin()));
            } else {
                EXPECT_EQ(lane.seen.back(), (Notification{NotifyCode::Success, 0}));
                EXPECT_EQ(lane.finalStep.exitStatus, 0);
                EXPECT_EQ(lane.chosenSlot, lane.preset);
                EXPECT_EQ(lane.records, image) << "the logger does not hold its image";
            }
        }
    }
}

} // namespace
} // namespace klx::soak
