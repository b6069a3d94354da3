// The Win32 windows' mailbox: the runs' threads post, the window's thread takes in the order
// posted, woken once per batch; a wake the system refuses is tried again; after Detach nothing is
// kept or woken. A station's lanes post through sinks of their own that tag and stamp each
// notification and that runs may hold after the window has gone.

#include "ui/win32/Mailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace klx::win32 {
namespace {

TEST(NotificationMailbox, HandsOutInOrderAndWakesOncePerBatch) {
    int wakes = 0;
    NotificationMailbox mailbox([&] {
        ++wakes;
        return true;
    });
    mailbox.Post(NotifyCode::Progress, 1);
    mailbox.Post(NotifyCode::Progress, 2);
    mailbox.Post(NotifyCode::Failure, 13);
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(mailbox.Take(), (Notification{NotifyCode::Progress, 1}));
    // Not yet drained: a post now needs no second wake.
    mailbox.Post(NotifyCode::Progress, 3);
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(mailbox.Take(), (Notification{NotifyCode::Progress, 2}));
    EXPECT_EQ(mailbox.Take(), (Notification{NotifyCode::Failure, 13}));
    EXPECT_EQ(mailbox.Take(), (Notification{NotifyCode::Progress, 3}));
    EXPECT_EQ(mailbox.Take(), std::nullopt);
    // Drained: the next post wakes the window again.
    mailbox.Post(NotifyCode::Success, 0);
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(mailbox.Take(), (Notification{NotifyCode::Success, 0}));
}

TEST(NotificationMailbox, AfterDetachNothingIsKeptOrWoken) {
    int wakes = 0;
    NotificationMailbox mailbox([&] {
        ++wakes;
        return true;
    });
    mailbox.Post(NotifyCode::Progress, 1);
    mailbox.Detach();
    EXPECT_EQ(mailbox.Take(), std::nullopt);
    mailbox.Post(NotifyCode::Success, 0);
    EXPECT_EQ(mailbox.Take(), std::nullopt);
    EXPECT_EQ(wakes, 1);
}

TEST(NotificationMailbox, PostsFromAnotherThreadArriveAllInOrderWithNoWakeLost) {
    constexpr int kCount = 20000;
    std::atomic<int> wakes{0};
    NotificationMailbox mailbox([&] {
        wakes.fetch_add(1);
        return true;
    });
    std::thread run([&] {
        for (int i = 0; i < kCount; ++i)
            mailbox.Post(NotifyCode::Progress, i);
    });
    // The window's side: drain whenever woken, as the message handler does.
    std::vector<int32_t> taken;
    int handled = 0;
    while (static_cast<int>(taken.size()) < kCount) {
        if (wakes.load() == handled) {
            std::this_thread::yield();
            continue;
        }
        ++handled;
        while (const auto next = mailbox.Take())
            taken.push_back(next->value);
    }
    run.join();
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(taken[static_cast<size_t>(i)], i);
    // Every wake found something to take but, at most, the last one.
    EXPECT_LE(wakes.load(), kCount);
}

// PostMessageW fails when the thread's message queue is full. The window must hear of the run
// again: the next post wakes anew, and a drain on the window's timer takes what the refused
// wake-up would have announced, after which posting wakes as before.
TEST(NotificationMailbox, ARefusedWakeIsTriedAgainAndTheTimersDrainRestoresWaking) {
    std::vector<bool> delivered; // what each wake attempt returned
    bool refuse = true;
    NotificationMailbox mailbox([&] {
        delivered.push_back(!refuse);
        return !refuse;
    });
    mailbox.Post(NotifyCode::Progress, 1);
    mailbox.Post(NotifyCode::Progress, 2);
    EXPECT_EQ(delivered, (std::vector<bool>{false, false}));

    // The run's last notification's wake is refused too: only the timer's drain finds them.
    refuse = false;
    mailbox.Post(NotifyCode::Success, 0);
    EXPECT_EQ(delivered, (std::vector<bool>{false, false, true}));
    mailbox.Post(NotifyCode::Progress, 3); // already woken
    EXPECT_EQ(delivered.size(), 3u);

    refuse = true;
    std::vector<Notification> taken;
    while (const auto next = mailbox.Take())
        taken.push_back(*next);
    EXPECT_EQ(taken, (std::vector<Notification>{{NotifyCode::Progress, 1},
                                                {NotifyCode::Progress, 2},
                                                {NotifyCode::Success, 0},
                                                {NotifyCode::Progress, 3}}));
    mailbox.Post(NotifyCode::Failure, 13); // refused, so left for the timer
    EXPECT_EQ(delivered.size(), 4u);
    EXPECT_EQ(mailbox.Take(), (Notification{NotifyCode::Failure, 13}));
    EXPECT_EQ(mailbox.Take(), std::nullopt);
    refuse = false;
    mailbox.Post(NotifyCode::Progress, 4);
    EXPECT_EQ(delivered, (std::vector<bool>{false, false, true, false, true}));
}

// A run posting as fast as it can while most wake-ups are refused: the window's side, draining
// on each delivered wake and on its timer, still gets everything in order.
TEST(NotificationMailbox, PostsArriveAllInOrderWhenMostWakesAreRefused) {
    constexpr int kCount = 20000;
    std::atomic<int> attempts{0};
    std::atomic<int> delivered{0};
    NotificationMailbox mailbox([&] {
        // Every fourth wake gets through.
        if (attempts.fetch_add(1) % 4 != 3)
            return false;
        delivered.fetch_add(1);
        return true;
    });
    std::thread run([&] {
        for (int i = 0; i < kCount; ++i)
            mailbox.Post(NotifyCode::Progress, i);
    });
    std::vector<int32_t> taken;
    int handled = 0;
    int timerTicks = 0;
    while (static_cast<int>(taken.size()) < kCount) {
        if (delivered.load() == handled) {
            // No message: the timer drains now and then.
            if (++timerTicks % 64 != 0) {
                std::this_thread::yield();
                continue;
            }
        } else {
            ++handled;
        }
        while (const auto next = mailbox.Take())
            taken.push_back(next->value);
    }
    run.join();
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(taken[static_cast<size_t>(i)], i);
}

TEST(StationMailbox, TagsEachLanesPostsAndWakesOncePerBatch) {
    int wakes = 0;
    int64_t clock = 100;
    auto mailbox = std::make_shared<StationMailbox>(
        [&] {
            ++wakes;
            return true;
        },
        [&] { return clock++; });
    auto first = MakeLaneSink(mailbox, 3);
    auto second = MakeLaneSink(mailbox, 7);
    first->Post(NotifyCode::Progress, 10);
    second->Post(NotifyCode::Progress, 20);
    first->Post(NotifyCode::Success, 0);
    EXPECT_EQ(wakes, 1);
    const auto a = mailbox->Take();
    const auto b = mailbox->Take();
    const auto c = mailbox->Take();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->lane, 3u);
    EXPECT_EQ(a->notification, (Notification{NotifyCode::Progress, 10}));
    EXPECT_EQ(a->postedAt, 100);
    EXPECT_EQ(b->lane, 7u);
    EXPECT_EQ(b->postedAt, 101);
    EXPECT_EQ(c->lane, 3u);
    EXPECT_EQ(c->notification, (Notification{NotifyCode::Success, 0}));
    EXPECT_EQ(mailbox->Take(), std::nullopt);
    second->Post(NotifyCode::Success, 0);
    EXPECT_EQ(wakes, 2);
}

TEST(StationMailbox, ARefusedWakeIsTriedAgainAtTheNextPost) {
    int tries = 0;
    auto mailbox = std::make_shared<StationMailbox>([&] { return ++tries > 1; }, nullptr);
    auto sink = MakeLaneSink(mailbox, 0);
    sink->Post(NotifyCode::Progress, 1);
    sink->Post(NotifyCode::Progress, 2);
    sink->Post(NotifyCode::Progress, 3);
    // The first was refused, the second delivered: none after it until drained.
    EXPECT_EQ(tries, 2);
    EXPECT_EQ(mailbox->Take()->postedAt, 0); // no stamp function: not measured
}

TEST(StationMailbox, SinksOutliveTheWindowAndKeepNothingAfterDetach) {
    int wakes = 0;
    auto mailbox = std::make_shared<StationMailbox>(
        [&] {
            ++wakes;
            return true;
        },
        nullptr);
    auto sink = MakeLaneSink(mailbox, 1);
    mailbox->Detach();
    mailbox.reset();
    // A run still going holds its sink and posts: nothing is kept, nobody is woken.
    sink->Post(NotifyCode::Success, 0);
    EXPECT_EQ(wakes, 0);
}

TEST(StationMailbox, ManyLanesOnTheirOwnThreadsArriveWholeAndInOrder) {
    constexpr int kLanes = 16;
    constexpr int kEach = 2000;
    std::atomic<int> wakes{0};
    auto mailbox = std::make_shared<StationMailbox>(
        [&] {
            wakes.fetch_add(1);
            return true;
        },
        nullptr);
    std::vector<std::thread> runs;
    for (int lane = 0; lane < kLanes; ++lane) {
        runs.emplace_back([sink = MakeLaneSink(mailbox, static_cast<size_t>(lane))] {
            for (int i = 0; i < kEach; ++i)
                sink->Post(NotifyCode::Progress, i);
        });
    }
    std::map<size_t, std::vector<int32_t>> taken;
    int total = 0;
    int handled = 0;
    while (total < kLanes * kEach) {
        if (wakes.load() == handled) {
            std::this_thread::yield();
            continue;
        }
        ++handled;
        while (const auto next = mailbox->Take()) {
            taken[next->lane].push_back(next->notification.value);
            ++total;
        }
    }
    for (std::thread& run : runs)
        run.join();
    ASSERT_EQ(taken.size(), static_cast<size_t>(kLanes));
    for (const auto& [lane, values] : taken) {
        ASSERT_EQ(values.size(), static_cast<size_t>(kEach)) << lane;
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(values[static_cast<size_t>(i)], i) << lane;
    }
}

} // namespace
} // namespace klx::win32
