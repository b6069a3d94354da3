// The Win32 window's notification mailbox: the runs' threads post, the window's thread takes in
// the order posted, woken once per batch; after Detach nothing is kept or woken.

#include "ui/win32/NotificationMailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace klx {
namespace {

TEST(NotificationMailbox, HandsOutInOrderAndWakesOncePerBatch) {
    int wakes = 0;
    NotificationMailbox mailbox([&] { ++wakes; });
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
    NotificationMailbox mailbox([&] { ++wakes; });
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
    NotificationMailbox mailbox([&] { wakes.fetch_add(1); });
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

} // namespace
} // namespace klx
