// The station window's mailbox: many lanes post from their own threads through sinks of their
// own; the window's thread takes everything, each lane's notifications in the order posted and
// tagged with their lane, woken once per batch; a refused wake is tried again; after Detach the
// lanes' sinks (which runs may still hold) keep nothing.

#include "ui/win32/StationMailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace klx {
namespace {

TEST(StationMailbox, TagsEachLanesPostsAndWakesOncePerBatch) {
    int wakes = 0;
    int64_t clock = 100;
    auto mailbox = std::make_shared<StationMailbox>(
        [&] {
            ++wakes;
            return true;
        },
        [&] { return clock++; });
    auto first = mailbox->SinkFor(3);
    auto second = mailbox->SinkFor(7);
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
    auto sink = mailbox->SinkFor(0);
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
    auto sink = mailbox->SinkFor(1);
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
        runs.emplace_back([sink = mailbox->SinkFor(static_cast<size_t>(lane))] {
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
} // namespace klx
