// The measurement-memory format after a successful update.

#include "tests/bootloader/UpdateFixture.h"

#include "link/Failure.h"
#include "protocol/Commands.h"

#include <gmock/gmock.h>

namespace klx::test {
namespace {

// Every test in this group starts with the logger already in its bootloader, a one-line image (a
// data record plus the end line) and the format switched on. Each run therefore programs the image
// and then formats, unless a test changes the model or the settings first.
class MemoryFormat : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        logger.inBootloader = true;
        UseFileImage({DataRecord(0x128, 1), kEofLine});
        settings.format = true;
    }

    // Writes and pauses from the notification that the format begins.
    std::vector<std::string> FormatWire() const {
        // Keeps only writes, pauses and posts of code 31, then returns what follows the first
        // "post 31 0". If that post is missing, the EXPECT_NE fails and an empty vector comes
        // back, so the callers' comparisons fail instead of slicing from end().
        const auto events = journal.Only({"write", "sleep", "post 31"});
        auto begin = std::find(events.begin(), events.end(), "post 31 0");
        EXPECT_NE(begin, events.end());
        return begin == events.end() ? std::vector<std::string>{}
                                     : std::vector<std::string>(begin + 1, events.end());
    }
};

// Builds the traffic expected for one block. The erase frame carries the block number low byte
// first, then the two guard bytes in B, A order. Then come `polls` poll frames, each followed by a
// 100 ms pause except the last poll of a block that is done. For example, polls = 20 with done =
// false gives 20 polls and 20 pauses; with done = true it gives 20 polls and 19 pauses.
std::vector<std::string> EraseAndPolls(int block, int polls, bool done) {
    std::vector<std::string> wire = {WriteOf(FrameBytes(
        10, 6, 0, uint8_t(block & 0xFF), uint8_t(block >> 8), kGuardByteB, kGuardByteA))};
    for (int p = 1; p <= polls; ++p) {
        wire.push_back(WriteOf(FrameBytes(10, 3)));
        if (p < polls || !done)
            wire.push_back("sleep 100");
    }
    return wire;
}

TEST_F(MemoryFormat, ErasesAllBlocksFromTheTopWithTheExactFrames) {
    Run();

    // The format opens with one frame and a 10 ms pause. This is why the first erase frame is
    // expected[2].
    std::vector<std::string> expected = {WriteOf(FrameBytes(10, 1)), "sleep 10"};
    // Blocks go from the top down, 1023 to 0, and each one reports done at its first poll in the
    // default model.
    for (int block = 1023; block >= 0; --block)
        for (auto& w : EraseAndPolls(block, 1, true))
            expected.push_back(w);
    // After the last block come two closing frames with their pauses. The last pause, 2000 ms,
    // ends the run's traffic.
    expected.push_back(WriteOf(FrameBytes(10, 2)));
    expected.push_back("sleep 10");
    expected.push_back(WriteOf(FrameBytes(5, 2, 0, kGuardByteA, kGuardByteB)));
    expected.push_back("sleep 2000");
    EXPECT_EQ(FormatWire(), expected);

    ASSERT_EQ(logger.erasedBlocks.size(), 1024u);
    EXPECT_EQ(logger.erasedBlocks.front(), 1023);
    EXPECT_EQ(logger.erasedBlocks.back(), 0);
    // Block 1023 goes out low byte first.
    EXPECT_EQ(expected[2], WriteOf(FrameBytes(10, 6, 0, 0xFF, 0x03, kGuardByteB, kGuardByteA)));
    EXPECT_TRUE(logger.formatEnded);
    EXPECT_TRUE(logger.formatClosed);
    EXPECT_EQ(Last(), (NotificationOf(0, 0)));

    // Programming (one line) posts no progress; the format goes from 49 to 99.
    const auto progress = ValuesOf(1);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 49);
    EXPECT_EQ(progress.back(), 99);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.size(), 51u);
}

TEST_F(MemoryFormat, BlockDoneAtTheTwentiethPollStillSucceeds) {
    // Each block reports done only at its 20th poll. This is the last poll the updater still
    // accepts, because the never-done case below stops after 20.
    logger.pollsUntilDone = 20;

    Run();

    const auto wire = FormatWire();
    const auto firstBlock = EraseAndPolls(1023, 20, true);
    // The format's opening frame and its 10 ms pause come first, so the first block's traffic
    // starts at index 2.
    ASSERT_GT(wire.size(), 2 + firstBlock.size());
    EXPECT_EQ(std::vector<std::string>(wire.begin() + 2, wire.begin() + 2 + firstBlock.size()),
              firstBlock);
    EXPECT_EQ(Last(), (NotificationOf(0, 0)));
    EXPECT_EQ(logger.pollsPerBlock, std::vector<int>(1024, 20));
}

TEST_F(MemoryFormat, BlockNeverDoneFails60WithoutEndOrClosingFrame) {
    // Blocks 1023 down to 1001 finish normally. Block 1000 never reports done, so the run stops
    // there, after 20 polls with a pause after each.
    logger.neverDoneBlock = 1000;

    Run();

    const auto wire = FormatWire();
    const auto failing = EraseAndPolls(1000, 20, false);
    ASSERT_GE(wire.size(), failing.size());
    // The failing block's 20 polls and 20 pauses are the last traffic of the run.
    EXPECT_EQ(std::vector<std::string>(wire.end() - failing.size(), wire.end()), failing);
    ASSERT_FALSE(logger.erasedBlocks.empty());
    EXPECT_EQ(logger.erasedBlocks.back(), 1000);
    EXPECT_FALSE(logger.formatEnded);
    EXPECT_FALSE(logger.formatClosed);
    EXPECT_EQ(Last(), (Notification{NotifyCode::Failure, ToInt(FailureCode::Format)}));
}

// With the option off, no code 31 is ever posted. FormatWire would find no start here, so the test
// checks the model and the notifications directly.
TEST_F(MemoryFormat, NoFormatWithoutTheOption) {
    settings.format = false;

    Run();

    EXPECT_FALSE(logger.formatStarted);
    EXPECT_EQ(ValuesOf(31).size(), 0u);
    EXPECT_EQ(Last(), (NotificationOf(0, 0)));
}

} // namespace
} // namespace klx::test
