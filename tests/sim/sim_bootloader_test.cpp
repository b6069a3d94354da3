// The logger in its bootloader: queries, programming, restart, and the lines it refuses.
#include "SimTestKit.h"

#include <gtest/gtest.h>

namespace klx::sim::test {
namespace {

// What each preset's bootloader should report: the board words from request 0x20, the bootloader
// class and version from the identity frame, and the address the class read needs.
struct BoardCase {
    int preset;
    uint16_t platform, print, blClass, blVersion;
    // BL2 presets read the class at byte 0x1000. The BL3 presets keep it at byte 0x1800 and
    // address it as block 0x1800 / 64 = 96.
    uint16_t classReadAddress; // as the updater sends it
};

class SimBoard : public ::testing::TestWithParam<BoardCase> {};

TEST_P(SimBoard, IdentifiesBootloaderBoardAndStoredClass) {
    const BoardCase& c = GetParam();
    SimConfig cfg = Preset(c.preset);
    // A known info word, so the third word of the 0x20 reply can be checked against it.
    cfg.info = 0x1234;
    Harness h(cfg);
    h.EnterBootloader();

    Bytes reply = h.Ask(kIdentityFrame);
    ASSERT_TRUE(CrcValid(reply));
    EXPECT_EQ(MakeWord(reply[2], reply[3]), c.blClass);
    EXPECT_EQ(MakeWord(reply[4], reply[5]), c.blVersion);

    HexCodec codec;
    reply = h.Ask(Request(0x20));
    // The expected length is two hex characters for each of 6 data bytes, plus 11 characters for
    // the rest of the line.
    ASSERT_EQ(reply.size(), 2u * 6 + 11);
    ASSERT_TRUE(DecodeReply(reply, codec));
    // d points past the count, the two address bytes and the type. It stays valid for the second
    // decode below because the same codec is reused.
    const uint8_t* d = codec.record + 4;
    EXPECT_EQ(MakeWord(d[0], d[1]), c.platform);
    EXPECT_EQ(MakeWord(d[2], d[3]), c.print);
    EXPECT_EQ(MakeWord(d[4], d[5]), 0x1234);

    reply = h.Ask(Request(0x30, c.classReadAddress));
    ASSERT_EQ(reply.size(), 2u * 64 + 11);
    ASSERT_TRUE(DecodeReply(reply, codec));
    EXPECT_EQ(MakeWord(d[1], d[0]), 26118); // low byte first
}

INSTANTIATE_TEST_SUITE_P(Presets, SimBoard,
                         ::testing::Values(BoardCase{1, 1, 2, 0xC801, 0, 0x1000},
                                           BoardCase{2, 4, 6, 0xC801, 0, 0x1000},
                                           BoardCase{3, 4, 10, 0xC801, 0, 0x1000},
                                           BoardCase{4, 4, 10, 0xC801, 1, 0x1000},
                                           BoardCase{5, 12, 22, 0xC802, 0, 0x1800 / 64},
                                           BoardCase{6, 12, 18, 0xC802, 0, 0x1800 / 64}));

TEST(SimBootloader, ClassReadAddressesBytesForBl2AndBlocksForBl3) {
    SimConfig cfg = Preset(6);
    cfg.updateClass = 0xABCD;
    // The 0xABCD class value is set explicitly so the test can tell a real class read from erased
    // flash.
    cfg.startInBootloader = true;
    Harness bl3(cfg);
    HexCodec codec;
    // The byte address would read erased flash on a BL3 bootloader.
    ASSERT_TRUE(DecodeReply(bl3.Ask(Request(0x30, 0x1800)), codec));
    // The first two data bytes are read low byte first, so an all-0xFF result means erased flash.
    EXPECT_EQ(MakeWord(codec.record[5], codec.record[4]), 0xFFFF);

    // Only the generation changes, so the same byte-address request now reaches the stored class.
    cfg.blClass = 0xC801;
    Harness bl2(cfg);
    ASSERT_TRUE(DecodeReply(bl2.Ask(Request(0x30, 0x1800)), codec));
    EXPECT_EQ(MakeWord(codec.record[5], codec.record[4]), 0xABCD);
}

TEST(SimBootloader, ProgramsEchoesRestartsAndKeepsTheRecords) {
    SimConfig cfg = Preset(1);
    cfg.classAfterRestart = 26113;
    cfg.restartDelayMs = 300;
    Harness h(cfg);
    h.EnterBootloader();
    // A reply with one data byte: 2 * 1 + 11 = 13 characters.
    EXPECT_EQ(h.Ask(Request(0x31)).size(), 2u * 1 + 11);
    const std::vector<std::string> records = {DataRecord(0x2800, 1), DataRecord(0x2840, 2),
                                              DataRecord(0xF7C0, 3)};
    for (const std::string& r : records)
        EXPECT_EQ(Text(h.Ask(r)), r);
    // The flash keeps the data records as the exact lines received, in the order they arrived.
    EXPECT_EQ(h.logger.Flash().Records(), records);

    // The 0x33 end request gets no reply and puts the logger into its restart.
    EXPECT_TRUE(h.Send(Request(0x33)).empty());
    EXPECT_EQ(h.logger.Mode(), LoggerMode::Restarting);
    EXPECT_TRUE(h.Send(kIdentityFrame).empty()); // still restarting
    EXPECT_FALSE(h.logger.UpdateCompleted());
    // This wait equals restartDelayMs, so the next identity frame is answered by the restarted
    // application.
    h.Wait(300);
    const Bytes reply = h.Ask(kIdentityFrame);
    ASSERT_TRUE(CrcValid(reply));
    EXPECT_EQ(MakeWord(reply[2], reply[3]), 26113);
    EXPECT_EQ(MakeWord(reply[4], reply[5]), 0x0108); // built-in image 1 is V1.08
    EXPECT_TRUE(h.logger.UpdateCompleted());
}

TEST(SimBootloader, RefusesLinesTheBootloaderCannotRead) {
    SimConfig cfg = Preset(1);
    cfg.startInBootloader = true;
    Harness h(cfg);
    h.StartProgramming();
    const std::string good = DataRecord(0x2800);
    std::string badChecksum = good;
    // The ternary always picks a character different from the last checksum digit, so the line is
    // sure to be changed.
    badChecksum.back() = badChecksum.back() == '0' ? '1' : '0';
    std::string lowerCase = Record(64, 0x2800, 0, Bytes(64, 0xAB));
    for (char& ch : lowerCase)
        ch = static_cast<char>(tolower(ch));

    EXPECT_TRUE(h.Send(badChecksum).empty());
    EXPECT_TRUE(h.Send(lowerCase).empty());
    EXPECT_TRUE(h.Send(":0100000520da").empty());
    // The first 100 characters of a 139-character line (2 * 64 + 11), so the line is incomplete.
    EXPECT_TRUE(h.Send(good.substr(0, 100)).empty());
    h.Wait(200); // the cut-off line is dropped, as the updater's next try comes only later
    EXPECT_TRUE(h.logger.Flash().Records().empty());
    EXPECT_EQ(Text(h.Ask(good)), good);
    EXPECT_EQ(h.logger.Flash().Records().size(), 1u);
}

TEST(SimBootloader, FindsALineBehindGarbageAndIgnoresWakeFrames) {
    SimConfig cfg = Preset(1);
    cfg.startInBootloader = true;
    Harness h(cfg);
    EXPECT_TRUE(h.Send(kWakeFrame).empty());
    const std::string query = Request(0x20);
    // The garbage holds a ':' that starts a false line. One reply is still expected, so the real
    // request after it has to be found.
    EXPECT_EQ(h.Ask(std::string("xx:01") + query).size(), 2u * 6 + 11);
    // A frame other than the identity is not a bootloader command.
    EXPECT_TRUE(h.Send(kEntryFrame).empty());
    EXPECT_EQ(h.Ask(kIdentityFrame).size(), 8u);
}

TEST(SimBootloader, AcceptsDataRecordsOnlyAfterStartProgramming) {
    SimConfig cfg = Preset(1);
    cfg.startInBootloader = true;
    Harness h(cfg);
    EXPECT_TRUE(h.Send(DataRecord(0x2800)).empty());
    h.StartProgramming();
    // The same record that was ignored before start-programming is now answered.
    EXPECT_FALSE(h.Send(DataRecord(0x2800)).empty());
}

TEST(SimBootloader, KeepsARetriedRecordOnceAndStartsANewListPerSession) {
    // Preset 5 has a BL3 bootloader (class 0xC802 in the SimBoard cases), so record addresses
    // count 64-byte blocks.
    SimConfig cfg = Preset(5);
    cfg.startInBootloader = true;
    Harness h(cfg);
    h.StartProgramming();
    const std::string a = DataRecord(0x128, 1), b = DataRecord(0x129, 2);
    h.Send(a);
    h.Send(a); // the updater's retry after a spoiled echo
    h.Send(b);
    EXPECT_EQ(h.logger.Flash().Records(), (std::vector<std::string>{a, b}));
    // The record landed at block 0x128, i.e. byte 0x4A00, readable by a class read there.
    HexCodec codec;
    ASSERT_TRUE(DecodeReply(h.Ask(Request(0x30, 0x128)), codec));
    // DataRecord(0x128, 1) counts up from 1, so its first byte is 1 and its 64th is 1 + 63 = 64.
    EXPECT_EQ(codec.record[4], 1);
    EXPECT_EQ(codec.record[4 + 63], 64);

    // A repeat run after a broken-off programming starts over without an end record.
    h.StartProgramming();
    h.Send(a);
    EXPECT_EQ(h.logger.Flash().Records(), (std::vector<std::string>{a}));

    // After the end request, the restart and a new entry, starting programming again also clears
    // the list, so only b remains.
    h.Send(Request(0x33));
    h.Wait(1000);
    h.EnterBootloader();
    h.StartProgramming();
    h.Send(b);
    EXPECT_EQ(h.logger.Flash().Records(), (std::vector<std::string>{b}));
}

TEST(SimBootloader, FirstGenerationUsesItsOwnStartAndEndCodesAndHasNoQueries) {
    SimConfig cfg = Preset(1);
    cfg.blClass = 0xC800;
    cfg.startInBootloader = true;
    Harness h(cfg);
    EXPECT_TRUE(h.Send(Request(0x20)).empty());
    EXPECT_TRUE(h.Send(Request(0x30, 0x1000)).empty());
    EXPECT_TRUE(h.Send(Request(0x31)).empty());
    // 13 and 139 are the lengths of replies carrying 1 and 64 data bytes.
    EXPECT_EQ(h.Ask(Request(0x11)).size(), 13u);
    EXPECT_EQ(h.Ask(DataRecord(0x2800)).size(), 139u);
    // This generation ignores 0x33 and stays in its bootloader; only its own end code, 0x13, makes
    // it restart.
    EXPECT_TRUE(h.Send(Request(0x33)).empty());
    EXPECT_EQ(h.logger.Mode(), LoggerMode::Bootloader);
    h.Send(Request(0x13));
    EXPECT_EQ(h.logger.Mode(), LoggerMode::Restarting);
}

// Per generation: the start and end requests it knows, and where a data record's address puts
// its bytes (BL and BL2 count bytes, BL3 64-byte blocks).
TEST(SimBootloader, EachGenerationTakesItsRequestsAndAddressesItsRecords) {
    const struct {
        uint16_t blClass;
        uint8_t start, end, otherStart;
        // For example, at 0x0050 the BL3 case, counting 64-byte blocks, places the record at 0x50
        // * 64 = 0x1400.
        uint32_t recordAt; // byte address of the record at address 0x0050
    } cases[] = {
        {0xC800, 0x11, 0x13, 0x31, 0x0050},
        {0xC801, 0x31, 0x33, 0x11, 0x0050},
        {0xC802, 0x31, 0x33, 0x11, 0x1400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.blClass);
        SimConfig cfg = Preset(1);
        cfg.blClass = c.blClass;
        cfg.startInBootloader = true;
        Harness h(cfg);
        EXPECT_TRUE(h.Send(Request(c.otherStart)).empty());
        EXPECT_EQ(h.Ask(Request(c.start)).size(), 13u);
        EXPECT_EQ(h.Ask(DataRecord(0x0050, 7)).size(), 139u);
        // DataRecord(0x0050, 7) counts up from 7, so the first byte is 7 and the last is 70.
        EXPECT_EQ(h.logger.Flash().Read(c.recordAt), 7);
        EXPECT_EQ(h.logger.Flash().Read(c.recordAt + 63), 7 + 63);
        h.Send(Request(c.end));
        EXPECT_EQ(h.logger.Mode(), LoggerMode::Restarting);
    }
}

TEST(SimBootloader, TranscriptShowsRequestsAndWhatWasIgnored) {
    SimConfig cfg = Preset(1);
    cfg.startInBootloader = true;
    Harness h(cfg);
    h.Send(Request(0x20));
    h.Send(":0100000520da");
    std::string all;
    for (const std::string& line : h.transcript.Lines())
        all += line + "\n";
    // Both an accepted request and a refused line were sent, so the transcript has to hold both
    // the received line and the note that a line was ignored.
    EXPECT_NE(all.find("RX line :0100000520DA"), std::string::npos) << all;
    EXPECT_NE(all.find("invalid, ignored"), std::string::npos) << all;
}

} // namespace
} // namespace klx::sim::test
