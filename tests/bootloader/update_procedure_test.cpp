// The update procedure against a modelled logger: frames, records, pauses and notifications.

#include "tests/bootloader/UpdateFixture.h"

#include "firmware/MemoryMap.h"
#include "link/Failure.h"
#include "protocol/Commands.h"

#include <gmock/gmock.h>

#include <functional>

namespace klx::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Eight zero bytes. The full run writes them twice, each followed by a 100 ms pause, before the
// first frame.
const std::vector<uint8_t> kWake(8, 0);

using UpdateProcedure = UpdateFixture;

// Uses the fixture's default logger. The expected posts show it answers first with the KLX56
// application class, then as BL3 on platform 12, print 18. The image is three data records plus
// the end line.
TEST_F(UpdateProcedure, FullRunSendsExactlyTheseBytesAndPauses) {
    const auto records = DataRecords(3);
    auto lines = records;
    lines.push_back(kEofLine);
    UseFileImage(lines);

    Run();

    // Platform 12: first region at 6144, a BL3 bootloader addresses it in 64-byte blocks.
    const std::vector<std::string> expected = {
        WriteOf(kWake),
        "sleep 100",
        WriteOf(kWake),
        "sleep 100",
        WriteOf(FrameBytes(1)),
        WriteOf(FrameBytes(5, 3, kGuardByteA, kGuardByteB)),
        "sleep 1",
        WriteOf(FrameBytes(1)),
        WriteOf(":0100000520DA"),
        WriteOf(":01006005306A"),
        WriteOf(":0100000531C9"),
        WriteOf(records[0]),
        WriteOf(records[1]),
        WriteOf(records[2]),
        "sleep 500",
        WriteOf(":0100000533C7"),
        "sleep 2000",
        WriteOf(FrameBytes(1)),
    };
    EXPECT_EQ(Wire(), expected);
    EXPECT_EQ(logger.programmed, records);
    // Pins FrameBytes(1) to its eight bytes, so a change in the frame builder can't pass unnoticed
    // in the expectation above.
    EXPECT_EQ(WriteOf(FrameBytes(1)), WriteOf(std::vector<uint8_t>{0x81, 0, 0, 0, 0, 0, 0, 0xAA}));

    // Progress is k*99/last, truncated, for the lines between the first and the last. With last =
    // 3 (four lines), that gives 99/3 = 33 and 198/3 = 66. The class on code 20 appears three
    // times: the application class, BL3, then KLX56 again after the restart.
    EXPECT_THAT(sink->Posted(),
                ElementsAre(NotificationOf(20, kClassKlx56), NotificationOf(21, 0x0108),
                            NotificationOf(20, kClassBl3), NotificationOf(21, 0),
                            NotificationOf(22, 12), NotificationOf(23, 18),
                            NotificationOf(24, 0x1234), NotificationOf(25, kClassKlx56),
                            NotificationOf(27, 0), NotificationOf(26, 0), NotificationOf(1, 33),
                            NotificationOf(1, 66), NotificationOf(20, kClassKlx56),
                            NotificationOf(0, 0)));
    // Slot 0 is the file image. Built-in images use slots 1 to 6, as the candidate lists below
    // show.
    EXPECT_EQ(outcome.chosenSlot, 0);
    EXPECT_EQ(chosenSlot.load(), 0);
    // The port is closed before the final notification.
    EXPECT_LT(journal.LastIndexOf("close"), journal.IndexOf("post 0"));
}

// --- step A: reaching the bootloader ---------------------------------------------------------

TEST_F(UpdateProcedure, LoggerAlreadyInItsBootloaderGetsNoEntryFrame) {
    // Since the logger already answers as a bootloader, one identity pass is enough. Code 20 shows
    // BL3 and then, after the restart, the application class.
    logger.inBootloader = true;
    UseFileImage({DataRecord(0x128, 1), kEofLine});

    Run();

    EXPECT_FALSE(logger.bootloaderEntered);
    EXPECT_EQ(ValuesOf(21), std::vector<int32_t>{0});
    EXPECT_EQ(ValuesOf(20), (std::vector<int32_t>{kClassBl3, kClassKlx56}));
    EXPECT_EQ(Last(), (NotificationOf(0, 0)));
}

// failure is the value carried by the final code-10 notification. identityPasses is the number of
// code-21 posts, one per identity pass.
struct ApplicationClassCase {
    const char* name;
    uint16_t appClass;
    bool checkFirmware;
    bool stayInApp;
    bool entrySent;
    int32_t failure; // 0: the run goes on into the bootloader and succeeds
    int identityPasses;
};

class ReachingTheBootloader : public UpdateFixture,
                              public ::testing::WithParamInterface<ApplicationClassCase> {};

TEST_P(ReachingTheBootloader, FollowsTheFirmwareCheck) {
    const auto& c = GetParam();
    logger.appClass = c.appClass;
    logger.stayInApp = c.stayInApp;
    settings.checkFirmware = c.checkFirmware;
    UseFileImage({DataRecord(0x128, 1), kEofLine});

    Run();

    // The entry frame is sent only if the logger's class passes the firmware check or the check is
    // off.
    EXPECT_EQ(logger.bootloaderEntered, c.entrySent);
    EXPECT_EQ(static_cast<int>(ValuesOf(21).size()), c.identityPasses);
    if (c.failure) {
        EXPECT_EQ(Last(), (NotificationOf(10, c.failure)));
        // Nothing but identity queries and, at most, the entry frame.
        EXPECT_EQ(journal.Only({"write 3A"}).size(), 0u);
    } else {
        EXPECT_EQ(Last(), (NotificationOf(0, 0)));
    }
}

// A KLX51 is refused with 40 after one pass when checked, but entered when unchecked. A logger
// that ignores the entry frame ends with 40 after its second pass, whatever its class.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReachingTheBootloader,
    ::testing::Values(
        ApplicationClassCase{"Klx56", kClassKlx56, true, false, true, 0, 2},
        ApplicationClassCase{"OtherModelRefused", kClassKlx51, true, false, false, 40, 1},
        ApplicationClassCase{"OtherModelWithoutCheck", kClassKlx51, false, false, true, 0, 2},
        ApplicationClassCase{"StaysInApplication", kClassKlx56, true, true, true, 40, 2},
        ApplicationClassCase{"StaysWithoutCheck", 0x1234, false, true, true, 40, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateProcedure, SilentBootloaderIsACommunicationFailure) {
    // The bootloader stays silent for the first five identity queries. That is as many as the run
    // makes, so the first run ends with 13 and never posts a code-10 failure.
    logger.silentBootIdentities = 5;
    UseFileImage({DataRecord(0x128, 1), kEofLine});

    Run();

    EXPECT_EQ(Last(), (NotificationOf(13, 0)));
    EXPECT_EQ(ValuesOf(10).size(), 0u);
    // Five tries, four pauses of 100 ms, after the 1 ms pause of the entry.
    EXPECT_EQ(journal.Only({"sleep"}),
              (std::vector<std::string>{"sleep 100", "sleep 100", "sleep 1", "sleep 100",
                                        "sleep 100", "sleep 100", "sleep 100"}));

    // The repeat finds the bootloader on its first pass and programs from line 0.
    journal.Clear();
    // A fresh sink, so that the repeat's notifications are checked apart from the first run's. The
    // model keeps its state, so its silent answers are already used up.
    auto repeat = std::make_shared<RecordingSink>(&journal);
    sink = repeat;
    Run();
    EXPECT_EQ(Last(), (NotificationOf(0, 0)));
    EXPECT_EQ(ValuesOf(21).size(), 1u);
    EXPECT_EQ(logger.programmed.size(), 1u);
}

// --- step B: bootloader and board ------------------------------------------------------------

struct BoardCase {
    // classReads lists the addresses the model saw class reads at. reported lists the values of
    // codes 22 to 25, in that order.
    const char* name;
    uint16_t blClass;
    uint16_t platform;
    std::vector<uint16_t> classReads; // addresses asked for
    std::vector<int32_t> reported;    // values of 22, 23, 24, 25
};

class IdentifyingTheBoard : public UpdateFixture,
                            public ::testing::WithParamInterface<BoardCase> {};

TEST_P(IdentifyingTheBoard, QueriesAndReports) {
    const auto& c = GetParam();
    logger.blClass = c.blClass;
    logger.platform = c.platform;
    // Print and info are fixed, so the cases differ only by bootloader class and platform.
    logger.print = 6;
    logger.info = 0x0203;
    logger.storedClass = kClassKlx56;
    logger.inBootloader = true;

    Run();

    EXPECT_EQ(logger.classReadAddresses, c.classReads);
    std::vector<int32_t> reported;
    for (int32_t code : {22, 23, 24, 25})
        for (int32_t v : ValuesOf(code))
            reported.push_back(v);
    EXPECT_EQ(reported, c.reported);
}

// The class read's address comes from the platform's first region. For BL2 it is the byte address,
// 4096. For BL3 it is that address divided by 64: 6144 / 64 = 96. An unknown platform has no map,
// so 65535 stands for both the platform and the update class.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdentifyingTheBoard,
    ::testing::Values(
        // BL2 addresses bytes: platform 4 starts at 4096.
        BoardCase{"Bl2", kClassBl2, 4, {0x1000}, {4, 6, 0x0203, kClassKlx56}},
        // BL3 addresses 64-byte blocks: platform 12 starts at 6144, block 96.
        BoardCase{"Bl3", kClassBl3, 12, {96}, {12, 6, 0x0203, kClassKlx56}},
        // An unknown platform: no class read, update class unknown.
        BoardCase{"UnknownPlatform", kClassBl3, 0x7777, {}, {65535, 6, 0x0203, 65535}},
        // The first generation is not asked at all.
        BoardCase{"Bl", kClassBl, 4, {}, {0, 0, 0, kClassKlx51}}),
    [](const auto& info) { return std::string(info.param.name); });

// The assertion ties the expected line to the memory map's first region for platform 4. If the map
// changes, this test fails at the map, not at the wire.
TEST_F(UpdateProcedure, Bl2ClassReadGoesOutAsTheDocumentedLine) {
    logger.blClass = kClassBl2;
    logger.platform = 4;
    logger.print = 6;
    logger.inBootloader = true;
    MemoryMap map;
    GetMemoryMap(4, map);
    ASSERT_EQ(map.regions[0].first, 4096);

    Run();

    EXPECT_NE(journal.IndexOf(WriteOf(":0110000530BA")), -1);
}

// No file image is given, so only built-in slots 1 to 6 are tried. None fits the first
// generation's board, so the run ends with NoMatch before any record line is written.
TEST_F(UpdateProcedure, BlLoggerFindsNoBuiltInImage) {
    logger.blClass = kClassBl;
    logger.inBootloader = true;

    Run();

    EXPECT_EQ(ValuesOf(27), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Last(), (Notification{NotifyCode::Failure, ToInt(FailureCode::NoMatch)}));
    // No record was exchanged before the choice.
    EXPECT_EQ(journal.Only({"write 3A"}).size(), 0u);
}

// The header names the first generation's fixed board: platform 0, print 0, KLX51 and bootloader
// value 2. The run uses that generation's start and end lines, and the later generations' start
// line never goes out.
TEST_F(UpdateProcedure, BlLoggerUsesTheFirstGenerationRequestsForAMatchingFile) {
    logger.blClass = kClassBl;
    logger.inBootloader = true;
    logger.classAfterRestart = kClassKlx51;
    FirmwareHeader h = BoardHeader();
    h.loggerClass = kClassKlx51;
    h.platform = 0;
    h.print = 0;
    h.bootloader = 2;
    const auto record = DataRecord(0x2500, 3);
    UseFileImage(h, {record, kEofLine});

    Run();

    EXPECT_EQ(Last(), (NotificationOf(0, 0)));
    EXPECT_NE(journal.IndexOf(WriteOf(":0100000511E9")), -1);
    EXPECT_NE(journal.IndexOf(WriteOf(":0100000513E7")), -1);
    EXPECT_EQ(journal.IndexOf(WriteOf(":0100000531C9")), -1);
    EXPECT_EQ(logger.programmed, std::vector<std::string>{record});
}

struct BootloaderAnswerCase {
    const char* name;
    // silentPlatform and silentClassRead count how many queries of that kind go unanswered. final
    // and value are the expected last notification.
    int silentPlatform;
    bool undecodable;
    int silentClassRead;
    int32_t final;
    int32_t value;
};

class BootloaderAnswers : public UpdateFixture,
                          public ::testing::WithParamInterface<BootloaderAnswerCase> {};

TEST_P(BootloaderAnswers, MissingOrInvalidAnswersEndWith46) {
    const auto& c = GetParam();
    logger.inBootloader = true;
    logger.silentPlatformQueries = c.silentPlatform;
    logger.undecodablePlatformReply = c.undecodable;
    logger.silentClassReads = c.silentClassRead;
    UseFileImage({DataRecord(0x128, 1), kEofLine});

    Run();

    EXPECT_EQ(Last(), (NotificationOf(c.final, c.value)));
    // When the bootloader's answers fail, the platform is never reported.
    if (c.value == ToInt(FailureCode::BootloaderAnswer)) {
        EXPECT_EQ(ValuesOf(22).size(), 0u);
    }
}

// Four silent platform queries still succeed, but five fail with 46, so the run asks at most five
// times. The same 46 follows an undecodable platform reply or five silent class reads.
INSTANTIATE_TEST_SUITE_P(
    Cases, BootloaderAnswers,
    ::testing::Values(BootloaderAnswerCase{"PlatformSilent", 5, false, 0, 10, 46},
                      BootloaderAnswerCase{"PlatformLateButInTime", 4, false, 0, 0, 0},
                      BootloaderAnswerCase{"PlatformNoRecord", 0, true, 0, 10, 46},
                      BootloaderAnswerCase{"ClassReadSilent", 0, false, 5, 10, 46}),
    [](const auto& info) { return std::string(info.param.name); });

// --- step C: the choice ----------------------------------------------------------------------

struct BoardOfSlot {
    int32_t slot;
    uint16_t blClass, platform, print, blVersion;
};

class ChoosingABuiltInImage : public UpdateFixture,
                              public ::testing::WithParamInterface<BoardOfSlot> {};

TEST_P(ChoosingABuiltInImage, ReadInfoOnlyStopsAtTheMatchingSlot) {
    const auto& b = GetParam();
    logger.inBootloader = true;
    logger.blClass = b.blClass;
    logger.platform = b.platform;
    logger.print = b.print;
    logger.blVersion = b.blVersion;
    settings.readInfoOnly = true;
    // Setting the shared slot beforehand checks that the search always starts again at slot 1.
    chosenSlot = 3; // a match held from an earlier run does not narrow the candidates

    Run();

    // No file image is given, so candidates run from slot 1 upward and stop at the first match.
    // For example, slot 4 posts 1, 2, 3, 4.
    std::vector<int32_t> candidates;
    for (int32_t s = 1; s <= b.slot; ++s)
        candidates.push_back(s);
    EXPECT_EQ(ValuesOf(27), candidates);
    EXPECT_EQ(outcome.chosenSlot, b.slot);
    EXPECT_EQ(chosenSlot.load(), b.slot);
    EXPECT_EQ(Last(), (Notification{NotifyCode::Failure, ToInt(FailureCode::ReadInfoOnly)}));
    // Read-info-only ends with its own failure code after the choice, so programming never starts
    // and code 26 is never posted.
    EXPECT_FALSE(logger.programmingStarted);
    EXPECT_EQ(ValuesOf(26).size(), 0u);
}

// Slots 3 and 4 differ only in bootloader version (0 or 1), and slots 5 and 6 only in print, so
// each match depends on every field.
INSTANTIATE_TEST_SUITE_P(
    Slots, ChoosingABuiltInImage,
    ::testing::Values(BoardOfSlot{1, kClassBl2, 1, 2, 0}, BoardOfSlot{2, kClassBl2, 4, 6, 0},
                      BoardOfSlot{3, kClassBl2, 4, 10, 0}, BoardOfSlot{4, kClassBl2, 4, 10, 1},
                      BoardOfSlot{5, kClassBl3, 12, 22, 0}, BoardOfSlot{6, kClassBl3, 12, 18, 0}));

struct MatchCase {
    const char* name;
    bool checkClass, checkPlatform;
    uint16_t updateClass, platform, print, blVersion, headerBl;
    bool matches;
};

class MatchingTheFile : public UpdateFixture, public ::testing::WithParamInterface<MatchCase> {};

// With a file image, only slot 0 is a candidate, whether it matches or not. A mismatch leaves
// kNoSlot in both the outcome and the shared slot.
TEST_P(MatchingTheFile, ComparesOnlyWhatTheOptionsSay) {
    const auto& c = GetParam();
    settings.checkClass = c.checkClass;
    settings.checkPlatform = c.checkPlatform;
    settings.readInfoOnly = true;
    logger.inBootloader = true;
    logger.storedClass = c.updateClass;
    logger.platform = c.platform;
    logger.print = c.print;
    logger.blVersion = c.blVersion;
    // The header fixes platform 12, print 18 and bootloader version 0. Each case changes the
    // logger's side, or the header's bootloader value.
    FirmwareHeader h = BoardHeader();
    h.platform = 12;
    h.print = 18;
    h.bootloaderVersion = 0;
    h.bootloader = c.headerBl;
    UseFileImage(h, {DataRecord(0x128, 1), kEofLine});

    Run();

    EXPECT_EQ(ValuesOf(27), std::vector<int32_t>{0});
    EXPECT_EQ(Last(), (Notification{NotifyCode::Failure, ToInt(c.matches ? FailureCode::ReadInfoOnly
                                                                         : FailureCode::NoMatch)}));
    EXPECT_EQ(outcome.chosenSlot, c.matches ? 0 : kNoSlot);
    EXPECT_EQ(chosenSlot.load(), c.matches ? 0 : kNoSlot);
}

// Print and bootloader version are compared even with both options off. On the default BL3 logger,
// only header bootloader 3 fits. Values 1 and 4 are not valid image bootloader values at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchingTheFile,
    ::testing::Values(
        MatchCase{"Exact", true, true, kClassKlx56, 12, 18, 0, 3, true},
        MatchCase{"OtherClass", true, true, kClassKlx51, 12, 18, 0, 3, false},
        MatchCase{"OtherClassUnchecked", false, true, kClassKlx51, 12, 18, 0, 3, true},
        MatchCase{"OtherPlatform", true, true, kClassKlx56, 4, 18, 0, 3, false},
        MatchCase{"OtherPlatformUnchecked", true, false, kClassKlx56, 4, 18, 0, 3, true},
        MatchCase{"OtherPrintAlwaysChecked", false, false, kClassKlx56, 12, 10, 0, 3, false},
        MatchCase{"OtherBootloaderVersion", true, true, kClassKlx56, 12, 18, 1, 3, false},
        MatchCase{"HeaderBl2OnBl3", true, true, kClassKlx56, 12, 18, 0, 2, false},
        MatchCase{"HeaderBl1", true, true, kClassKlx56, 12, 18, 0, 1, false},
        MatchCase{"HeaderBl4", true, true, kClassKlx56, 12, 18, 0, 4, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- step D: the last line -------------------------------------------------------------------

struct LastLineCase {
    const char* name;
    std::vector<std::string> lines;
};

class CheckingTheLastLine : public UpdateFixture,
                            public ::testing::WithParamInterface<LastLineCase> {};

// The last line must equal kEofLine exactly. This is checked before programming, so a lower-case
// end line, a trailing carriage return, an end line that is not last, or a file holding only the
// end line all fail with 42.
TEST_P(CheckingTheLastLine, Fails42BeforeAnythingIsProgrammed) {
    logger.inBootloader = true;
    UseFileImage(GetParam().lines);

    Run();

    EXPECT_EQ(Last(), (Notification{NotifyCode::Failure, ToInt(FailureCode::LastLine)}));
    EXPECT_FALSE(logger.programmingStarted);
    EXPECT_EQ(ValuesOf(26).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckingTheLastLine,
    ::testing::Values(LastLineCase{"LowerCase", {DataRecord(0x128, 1), ":00000001ff"}},
                      LastLineCase{"SingleLine", {kEofLine}},
                      LastLineCase{"Trailing", {DataRecord(0x128, 1), ":00000001FF\r"}},
                      LastLineCase{"DataLast", {kEofLine, DataRecord(0x128, 1)}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- step E: programming ---------------------------------------------------------------------

TEST_F(UpdateProcedure, UndecodableLineStopsWith43AfterTheLinesBeforeIt) {
    logger.inBootloader = true;
    const auto records = DataRecords(2);
    UseFileImage({records[0], records[1], ":10000000ZZ", DataRecord(0x200, 5), kEofLine});

    Run();

    EXPECT_EQ(logger.programmed, records);
    const auto posted = sink->Posted();
    ASSERT_GE(posted.size(), 2u);
    EXPECT_EQ(posted[posted.size() - 2], (NotificationOf(12, 2)));
    EXPECT_EQ(Last(), (Notification{NotifyCode::Failure, ToInt(FailureCode::Conversion)}));
}

struct EchoCase {
    const char* name;
    // change turns the line the updater sent into the echo the model returns.
    std::function<std::string(const std::string&)> change;
};

class ComparingTheEcho : public UpdateFixture, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(ComparingTheEcho, AnyDifferenceIsAProgrammingError) {
    logger.inBootloader = true;
    // Line 1 holds the data bytes 0xAA 0xAB.., so one of its letters can change case without
    // upsetting the checksum the line exchange looks at.
    auto lines = std::vector<std::string>{DataRecord(0x128, 0), DataRecord(0x129, 0xAA),
                                          DataRecord(0x12A, 2), kEofLine};
    UseFileImage(lines);
    const auto change = GetParam().change;
    logger.echo = [&](int k, const std::string& line) { return k == 1 ? change(line) : line; };

    Run();

    const auto posted = sink->Posted();
    EXPECT_EQ(posted[posted.size() - 2], (NotificationOf(11, 1)));
    EXPECT_EQ(Last(), (Notification{NotifyCode::Failure, ToInt(FailureCode::Programming)}));
    EXPECT_EQ(logger.programmed.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComparingTheEcho,
                         ::testing::Values(EchoCase{"SwappedBytes",
                                                    [](const std::string& l) {
                                                        // Two data bytes swapped: same checksum.
                                                        std::string e = l;
                                                        // In a data record, characters 9-10 and 11-12 are
                                                        // the first two data bytes. Swapping them leaves the
                                                        // byte sum, and so the checksum, unchanged.
                                                        std::swap(e[9], e[11]);
                                                        std::swap(e[10], e[12]);
                                                        return e;
                                                    }},
                                           EchoCase{"LetterCase",
                                                    [](const std::string& l) {
                                                        std::string e = l;
                                                        EXPECT_EQ(e.substr(9, 2), "AA");
                                                        e[10] = 'a';
                                                        return e;
                                                    }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateProcedure, OnlyFullDataRecordsAreSentButEveryLineCounts) {
    logger.inBootloader = true;
    const auto records = DataRecords(2);
    HexCodec shortRecord;
    // The short record is built with a length that differs from the other data records. Like the
    // address record, it is skipped on the wire but still counts as a line.
    shortRecord.record[0] = 16;
    shortRecord.record[3] = 0;
    shortRecord.Encode();
    // A record that is not a data record. The test expects it never to be written.
    const std::string addressRecord = ":020000040001F9";
    UseFileImage({records[0], addressRecord, shortRecord.line, records[1], kEofLine});

    Run();

    EXPECT_EQ(Last(), (NotificationOf(0, 0)));
    EXPECT_EQ(logger.programmed, records);
    EXPECT_EQ(journal.IndexOf(WriteOf(addressRecord)), -1);
    // last = 4: 0, 24, 49, 74.
    EXPECT_EQ(ValuesOf(1), (std::vector<int32_t>{24, 49, 74}));
}

TEST_F(UpdateProcedure, ProgressStaysBelow99WithoutAndBelow50WithTheFormat) {
    logger.inBootloader = true;
    auto lines = DataRecords(50);
    lines.push_back(kEofLine);
    UseFileImage(lines);

    Run();
    auto progress = ValuesOf(1);
    ASSERT_FALSE(progress.empty());
    // There are 51 lines, so last = 50. The last post is 49*99/50 = 4851/50 → 97.
    EXPECT_EQ(progress.back(), 49 * 99 / 50);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    journal.Clear();
    // The first run restarted the logger and recorded its lines. The sink, the model's state and
    // its programmed list are reset so the second run starts from the same point.
    sink = std::make_shared<RecordingSink>(&journal);
    logger.inBootloader = true;
    logger.programmed.clear();
    settings.format = true;
    Run();
    progress = ValuesOf(1);
    const auto firstFormat = std::find(progress.begin(), progress.end(), 49);
    ASSERT_NE(firstFormat, progress.end());
    // With the format on, programming spans only half the scale: 49*99/100 = 48.51 → 48. The
    // format's first value, 49, follows it.
    EXPECT_EQ(*std::prev(firstFormat), 49 * 99 / 100);
    EXPECT_EQ(progress.back(), 99);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

// --- step F: the restart ---------------------------------------------------------------------

TEST_F(UpdateProcedure, AnotherClassAfterTheRestartIs45AndNoFormat) {
    logger.inBootloader = true;
    // After the restart the logger answers with a class that is neither the image's class nor a
    // bootloader. The run fails before the format, even though the format is enabled.
    logger.classAfterRestart = 0x7000;
    settings.format = true;
    UseFileImage({DataRecord(0x128, 1), kEofLine});

    Run();

    const auto posted = sink->Posted();
    EXPECT_EQ(posted[posted.size() - 2], (NotificationOf(20, 0x7000)));
    EXPECT_EQ(Last(), (Notification{NotifyCode::Failure, ToInt(FailureCode::ClassAfterRestart)}));
    EXPECT_FALSE(logger.formatStarted);
    EXPECT_EQ(ValuesOf(31).size(), 0u);
}

TEST_F(UpdateProcedure, CancelDuringProgrammingEndsAtTheNextExchange) {
    logger.inBootloader = true;
    auto lines = DataRecords(5);
    lines.push_back(kEofLine);
    UseFileImage(lines);
    logger.echo = [this](int k, const std::string& line) {
        if (k == 2)
            cancel.request_stop();
        return line;
    };

    Run();

    EXPECT_EQ(logger.programmed.size(), 3u);
    EXPECT_EQ(Last(), (Notification{NotifyCode::Failure, ToInt(FailureCode::Cancelled)}));
    // Every open of the port is matched by a close, even on a cancelled run.
    EXPECT_EQ(port.port.Opens(), port.port.Closes());
    EXPECT_TRUE(outcome.leftInBootloader);
    EXPECT_EQ(outcome.logger, LoggerState::Bootloader);
}

// Where the run leaves the logger: waiting in its bootloader from the moment it answers as one
// until its restart is requested; restarted but not confirmed until it answers after the
// restart; in the format once that has begun.
TEST_F(UpdateProcedure, KnowsWhereItLeavesTheLogger) {
    const Notification success = NotificationOf(0, 0);
    const auto failure = [](FailureCode code) { return NotificationOf(10, ToInt(code)); };
    const struct {
        const char* what;
        std::function<void()> arrange;
        Notification final;
        LoggerState state;
    } cases[] = {
        {"success", [] {}, success, LoggerState::Application},
        {"identity read only", [this] { settings.readInfoOnly = true; },
         failure(FailureCode::ReadInfoOnly), LoggerState::Bootloader},
        {"no image matches", [this] { logger.print = 99; }, failure(FailureCode::NoMatch),
         LoggerState::Bootloader},
        {"another model",
         [this] {
             logger.inBootloader = false;
             logger.appClass = 1234;
         },
         failure(FailureCode::NoUpdate), LoggerState::Application},
        {"the bootloader again after the restart", [this] { logger.classAfterRestart = kClassBl3; },
         failure(FailureCode::ClassAfterRestart), LoggerState::Bootloader},
        {"another application after the restart", [this] { logger.classAfterRestart = 0x7000; },
         failure(FailureCode::ClassAfterRestart), LoggerState::Application},
        {"Cancel in the pause for the restart",
         [this] {
             // The 2000 ms pause is the one after the end line, before the logger is heard again
             // after its restart.
             clock.OnSleep([this](int32_t ms) {
                 if (ms == 2000)
                     cancel.request_stop();
             });
         },
         failure(FailureCode::Cancelled), LoggerState::Restarted},
        {"no answer after the restart",
         [this] {
             clock.OnSleep([this](int32_t ms) {
                 // Unplugged while it restarts: nothing answers any more.
                 if (ms == 2000) {
                     // 1000 silent answers is more than any retry count in the run, so nothing
                     // answers after the restart.
                     logger.inBootloader = true;
                     logger.silentBootIdentities = 1000;
                 }
             });
         },
         NotificationOf(13, 0), LoggerState::Restarted},
        {"format", [this] { settings.format = true; }, success, LoggerState::Application},
        {"Cancel in the format",
         [this] {
             settings.format = true;
             clock.OnSleep([this](int32_t ms) {
                 // The 10 ms pause follows the format's opening frame, so the stop lands inside
                 // the format.
                 if (ms == 10)
                     cancel.request_stop();
             });
         },
         failure(FailureCode::Cancelled), LoggerState::Formatting},
        {"a block never done",
         [this] {
             settings.format = true;
             // The top block is erased first, so the format fails on its first block.
             logger.neverDoneBlock = kFormatBlockCount - 1;
         },
         failure(FailureCode::Format), LoggerState::Formatting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The loop reuses one fixture. The model, settings, stop source, sleep hook and findings
        // are rebuilt so that no case inherits the one before it. A stop_source that has been
        // stopped can't be reset, so a new one is needed.
        logger = LoggerModel();
        logger.inBootloader = true;
        settings = UpdateSettings();
        cancel = std::stop_source();
        clock.OnSleep([](int32_t) {});
        findings.Reset();
        UseFileImage({DataRecord(0x128, 1), kEofLine});
        c.arrange();
        Run();
        EXPECT_EQ(outcome.final, c.final);
        EXPECT_EQ(outcome.logger, c.state);
        EXPECT_EQ(outcome.leftInBootloader, c.state == LoggerState::Bootloader);
        // The findings follow the run as the front end reads them.
        EXPECT_EQ(findings.logger.load(), c.state);
        EXPECT_TRUE(findings.heardInLastRun.load());
    }
}

// A run that hears nothing leaves where an earlier run of the same update left the logger.
TEST_F(UpdateProcedure, ARunThatHearsNothingKeepsWhatTheRunBeforeFound) {
    // The first run stops after reading the board, leaving the logger in its bootloader. The
    // second run hears nothing at all.
    logger.inBootloader = true;
    settings.readInfoOnly = true;
    UseFileImage({DataRecord(0x128, 1), kEofLine});
    Run();
    ASSERT_EQ(findings.logger.load(), LoggerState::Bootloader);

    logger.silentBootIdentities = 1000;
    Run();

    EXPECT_EQ(outcome.final, NotificationOf(13, 0));
    EXPECT_EQ(outcome.logger, LoggerState::Unheard);
    // The run's own outcome is Unheard, but the shared findings keep what the last run that heard
    // the logger found.
    EXPECT_EQ(findings.logger.load(), LoggerState::Bootloader);
    EXPECT_FALSE(findings.heardInLastRun.load());
}

// The version word the new firmware answers with after the restart is kept for the report; only
// the class the image is for confirms one.
TEST_F(UpdateProcedure, KeepsTheVersionConfirmedAfterTheRestart) {
    const struct {
        const char* what;
        uint16_t classAfterRestart;
        // -1 means no version was confirmed.
        int32_t confirmed;
    } cases[] = {
        {"the image's class", kClassKlx56, 0x0203},
        {"another class", 0x7000, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        logger = LoggerModel();
        logger.inBootloader = true;
        // The logger answers with the same version word after the restart in both cases. Only the
        // class decides whether that version is kept.
        logger.versionAfterRestart = 0x0203;
        logger.classAfterRestart = c.classAfterRestart;
        UseFileImage({DataRecord(0x128, 1), kEofLine});
        Run();
        EXPECT_EQ(findings.confirmedVersion.load(), c.confirmed);
    }
}

// A file made for the other bootloader generation would be written to the wrong addresses (bytes
// against 64-byte blocks): it is refused before anything is programmed, even with every check a
// technician can switch off switched off, and the refusal names both sides.
TEST_F(UpdateProcedure, RefusesAFileForTheOtherBootloaderGeneration) {
    const struct {
        const char* what;
        uint16_t blClass;
        uint16_t fileBootloader;
        bool refused;
    } cases[] = {
        {"BL3 logger, file for BL2", kClassBl3, 2, true},
        {"BL2 logger, file for BL3", kClassBl2, 3, true},
        {"BL logger, file for BL3", kClassBl, 3, true},
        {"BL3 logger, file for BL3", kClassBl3, 3, false},
        {"BL2 logger, file for BL2", kClassBl2, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        logger = LoggerModel();
        logger.inBootloader = true;
        logger.blClass = c.blClass;
        findings.Reset();
        settings = UpdateSettings();
        // With both optional checks off, only the bootloader generation can refuse the file.
        settings.checkClass = false;
        settings.checkPlatform = false;
        FirmwareHeader header = BoardHeader();
        header.bootloader = c.fileBootloader;
        // The first generation reports platform 0 and print 0. Print is always compared, so
        // without this, a BL logger would be refused for its print and not for the generation.
        if (c.blClass == kClassBl) {
            // The first generation's fixed board.
            header.platform = 0;
            header.print = 0;
        }
        UseFileImage(header, {DataRecord(0x128, 1), kEofLine});
        Run();
        if (c.refused) {
            EXPECT_EQ(outcome.final, NotificationOf(10, ToInt(FailureCode::NoMatch)));
            EXPECT_FALSE(logger.programmingStarted);
            EXPECT_TRUE(logger.programmed.empty());
            // The refusal records both sides: the file's bootloader value and the logger's
            // bootloader class.
            EXPECT_EQ(findings.refusedImageBootloader.load(), c.fileBootloader);
            EXPECT_EQ(findings.refusedForClass.load(), c.blClass);
        } else {
            EXPECT_EQ(outcome.final, NotificationOf(0, 0));
            // -1 means no file was refused.
            EXPECT_EQ(findings.refusedImageBootloader.load(), -1);
        }
    }
}

} // namespace
} // namespace klx::test
