// The logger in application mode: identity, bootloader entry, format, and what it ignores.
#include "SimTestKit.h"

#include <gtest/gtest.h>

namespace klx::sim::test {
namespace {

TEST(SimApplication, AnswersIdentityWithClassAndVersionHighByteFirst) {
    SimConfig cfg = Preset(1);
    // The version is set explicitly so the test can check that the reply carries the configured
    // value as bytes 0x01 then 0x08. The class comes from preset 1.
    cfg.appVersion = 0x0108;
    Harness h(cfg);
    const Bytes reply = h.Ask(kIdentityFrame);
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_TRUE(CrcValid(reply));
    // Frame sets the top bit of each command, so command 1 is sent and echoed back as 0x81.
    EXPECT_EQ(reply[0], 0x81); // echo of the command byte
    EXPECT_EQ(MakeWord(reply[2], reply[3]), 26118);
    EXPECT_EQ(MakeWord(reply[4], reply[5]), 0x0108);
}

TEST(SimApplication, IgnoresWakeFramesBadCrcAndUnknownCommands) {
    Harness h(Preset(1));
    Bytes badCrc = kIdentityFrame;
    // Flipping one bit of the CRC byte leaves the frame 8 bytes long but invalid.
    badCrc[7] ^= 0x40;
    EXPECT_TRUE(h.Send(kWakeFrame).empty());
    EXPECT_TRUE(h.Send(badCrc).empty());
    // A well-formed frame with a correct CRC whose command, 7, the application does not answer.
    EXPECT_TRUE(h.Send(Frame(7, 1, 2)).empty());
    EXPECT_TRUE(h.Send(Request(0x20)).empty()); // record lines mean nothing to the firmware
    // None of it left anything behind that would spoil the next exchange.
    EXPECT_EQ(h.Ask(kIdentityFrame).size(), 8u);
}

// The identity frame is sent in two pieces of 3 and 5 bytes. The Harness puts each Send 1 ms after
// the last, so the pieces arrive close together and are expected to be joined.
TEST(SimApplication, AssemblesFramesFromPiecesAndSkipsGarbageBeforeThem) {
    Harness h(Preset(1));
    const Bytes first(kIdentityFrame.begin(), kIdentityFrame.begin() + 3);
    const Bytes rest(kIdentityFrame.begin() + 3, kIdentityFrame.end());
    EXPECT_TRUE(h.Send(first).empty());
    EXPECT_EQ(h.Ask(rest).size(), 8u);

    // The noise contains 0x81, the first byte of an identity frame, so a frame started at that
    // byte fails its CRC. Exactly one reply is still expected, which means the receiver has to
    // find the real frame behind the noise.
    Bytes noisy = {0x13, 0xFF, 0x81, 0x42};
    noisy.insert(noisy.end(), kIdentityFrame.begin(), kIdentityFrame.end());
    EXPECT_EQ(h.Ask(noisy).size(), 8u);
}

TEST(SimApplication, DropsAPartialFrameAfterAPause) {
    Harness h(Preset(1));
    h.Send(Bytes(kIdentityFrame.begin(), kIdentityFrame.begin() + 5));
    // Wait moves the virtual clock forward 200 ms and calls Advance, so the half-received frame is
    // old by the time the next Send arrives.
    h.Wait(200);
    // Had the five bytes stayed, this frame would have been read out of step.
    EXPECT_EQ(h.Ask(kIdentityFrame).size(), 8u);
}

// Each case pairs a frame sent in application mode with whether that frame should switch the
// logger to its bootloader.
struct EntryCase {
    const char* what;
    Bytes frame;
    bool enters;
};

class SimBootloaderEntry : public ::testing::TestWithParam<EntryCase> {};

// The identity reply tells the two modes apart: class 0xC802 means the preset 5 bootloader
// answered, and 26118 means the application did.
TEST_P(SimBootloaderEntry, EntersOnlyOnTheExactGuardedFrame) {
    Harness h(Preset(5));
    EXPECT_TRUE(h.Send(GetParam().frame).empty()); // never answered
    const Bytes reply = h.Ask(kIdentityFrame);
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(MakeWord(reply[2], reply[3]), GetParam().enters ? 0xC802 : 26118);
    EXPECT_EQ(h.logger.Mode(),
              GetParam().enters ? LoggerMode::Bootloader : LoggerMode::Application);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, SimBootloaderEntry,
    ::testing::Values(EntryCase{"guarded", kEntryFrame, true},
                      EntryCase{"swapped guards", Frame(5, 3, kGuardByteB, kGuardByteA), false},
                      EntryCase{"wrong first guard", Frame(5, 3, 0x00, kGuardByteB), false},
                      EntryCase{"wrong second guard", Frame(5, 3, kGuardByteA, 0x00), false},
                      EntryCase{"extra parameter", Frame(5, 3, kGuardByteA, kGuardByteB, 1), false},
                      EntryCase{"closing frame", kClosingFrame, false},
                      EntryCase{"bad crc",
                                [] {
                                    Bytes f = kEntryFrame;
                                    f[7] ^= 1;
                                    return f;
                                }(),
                                false}),
    [](const auto& info) {
        // gtest parameter names may hold only letters, digits and underscores, so every other
        // character becomes '_'; for example, "bad crc" becomes "bad_crc".
        std::string name = info.param.what;
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(SimApplication, BootloaderIsDeafDuringItsStartUp) {
    SimConfig cfg = Preset(1);
    // Traced on the virtual clock: the entry arrives at 1 ms and the first identity at 2 ms, both
    // ignored. After the first wait, an identity at 103 ms is still inside the 150 ms start-up and
    // is ignored. After the second wait, the identity at 204 ms is answered with the bootloader
    // class.
    cfg.bootDelayMs = 150;
    Harness h(cfg);
    h.Send(kEntryFrame);
    EXPECT_EQ(h.logger.Mode(), LoggerMode::BootStarting);
    EXPECT_TRUE(h.Send(kIdentityFrame).empty());
    h.Wait(100);
    EXPECT_TRUE(h.Send(kIdentityFrame).empty());
    h.Wait(100);
    const Bytes reply = h.Ask(kIdentityFrame);
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(MakeWord(reply[2], reply[3]), 0xC801);
}

TEST(SimApplication, StayInAppIgnoresTheBootloaderEntry) {
    SimConfig cfg = Preset(1);
    cfg.stayInApp = true;
    Harness h(cfg);
    h.Send(kEntryFrame);
    const Bytes reply = h.Ask(kIdentityFrame);
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(MakeWord(reply[2], reply[3]), 26118);
}

TEST(SimFormat, ErasesBlocksAndReportsThemDoneAtTheConfiguredPoll) {
    SimConfig cfg = Preset(1);
    // By default a block reports done at the 3rd poll. Block 1022 is moved to the 5th poll, and
    // block 1021 never reports done.
    cfg.formatPolls = 3;
    cfg.blockDoneAtPoll[1022] = 5;
    cfg.blocksNeverDone.insert(1021);
    Harness h(cfg);
    // Returns the number of the first poll whose reply has the top bit of byte 1 set, or 0 if none
    // of the first `limit` polls does.
    auto pollsUntilDone = [&](int limit) {
        for (int poll = 1; poll <= limit; ++poll) {
            const Bytes reply = h.Ask(kPollFrame);
            EXPECT_TRUE(CrcValid(reply));
            if (reply.size() == 8 && (reply[1] & 0x80))
                return poll;
        }
        return 0;
    };
    EXPECT_TRUE(CrcValid(h.Ask(kFormatStartFrame)));
    EXPECT_EQ(pollsUntilDone(20), 1); // nothing erased yet: idle counts as done
    EXPECT_TRUE(CrcValid(h.Ask(EraseFrame(1023))));
    EXPECT_EQ(pollsUntilDone(20), 3);
    EXPECT_TRUE(CrcValid(h.Ask(EraseFrame(1022))));
    EXPECT_EQ(pollsUntilDone(20), 5);
    EXPECT_TRUE(CrcValid(h.Ask(EraseFrame(1021))));
    // Block 1021 never reports done within 20 polls, yet the erase of block 256 that follows is
    // still answered, so an unfinished block does not stop the next erase.
    EXPECT_EQ(pollsUntilDone(20), 0);
    EXPECT_TRUE(CrcValid(h.Ask(EraseFrame(256))));
    EXPECT_TRUE(CrcValid(h.Ask(kFormatEndFrame)));
    EXPECT_TRUE(h.Send(kClosingFrame).empty());
    // The erased blocks are kept in the order of the erase frames, and 1021 is listed even though
    // it never reported done.
    EXPECT_EQ(h.logger.ErasedBlocks(), (std::vector<uint16_t>{1023, 1022, 1021, 256}));
    EXPECT_TRUE(h.logger.FormatEnded());
    EXPECT_TRUE(h.logger.FormatClosed());
}

TEST(SimFormat, RefusesEraseFramesWithoutGuardsOrOutsideAFormat) {
    Harness h(Preset(1));
    EXPECT_TRUE(h.Send(EraseFrame(5)).empty()); // no format started
    h.Ask(kFormatStartFrame);
    EXPECT_TRUE(h.Send(Frame(10, 6, 0, 5, 0, kGuardByteA, kGuardByteB)).empty()); // guards swapped
    EXPECT_TRUE(h.Send(Frame(10, 6, 0, 0x00, 0x04, kGuardByteB, kGuardByteA)).empty()); // 1024
    EXPECT_TRUE(h.logger.ErasedBlocks().empty());
    EXPECT_EQ(h.Ask(EraseFrame(5)).size(), 8u);
    // A closing frame with its guards swapped is ignored, so the format stays open.
    EXPECT_TRUE(h.Send(Frame(5, 2, 0, kGuardByteB, kGuardByteA)).empty());
    EXPECT_FALSE(h.logger.FormatClosed());
}

} // namespace
} // namespace klx::sim::test
