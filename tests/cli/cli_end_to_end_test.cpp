// klx56-cli against the simulated logger over pseudo-terminals.

#include "tests/cli/EndToEnd.h"

#include "firmware/Catalogue.h"
#include "protocol/Commands.h"
#include "protocol/Crc8.h"
#include "protocol/HexRecord.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <sys/stat.h>

#include <unistd.h>

namespace klx::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One catalogue of the built-in images, built once when the test program starts and read by the
// helpers and tests below; it is never changed.
const Catalogue kBuiltIn;

// Formats a slot's header version as the tool prints it: "V", the high part, a dot, then the low
// part padded to two digits. A header with versionHigh 1 and versionLow 8 gives "V1.08", and 2 and
// 0 give "V2.00".
std::string VersionText(int32_t slot) {
    const FirmwareHeader h = kBuiltIn.Header(slot);
    char text[32];
    // %.2d pads the low part to at least two digits, so 5 becomes "05". The 32-byte buffer holds
    // the longest text two ints can give.
    std::snprintf(text, sizeof text, "V%d.%.2d", h.versionHigh, h.versionLow);
    return text;
}

// "> frame 8A 06 ..." as the trace shows a sent frame.
std::string SentFrame(std::array<uint8_t, 7> body) {
    // Builds the text of a sent frame: the 7 body bytes, then their CRC-8 as an eighth byte. Each
    // byte is written as a space and two uppercase hex digits.
    std::string s = "> frame";
    // Three characters (" XX") plus the terminating zero.
    char d[4];
    for (uint8_t b : body) {
        std::snprintf(d, sizeof d, " %02X", b);
        s += d;
    }
    // The checksum covers exactly the 7 body bytes and comes last. The expected text therefore
    // matches the trace only if Crc8 agrees with what the tool puts on the wire.
    std::snprintf(d, sizeof d, " %02X", Crc8(body.data(), 7));
    return s + d;
}

// The trace's data lines without their time stamps; the port's control events between them
// ("    0.012 ! purge dropped=0") are left out.
std::vector<std::string> Wire(const Scenario& s) {
    // A line counts as a control event when " ! " stands at column 9, right after the time column.
    // Every other line keeps what follows its first 13 characters, so a data line starts with its
    // direction marker, for example "> frame ...".
    std::vector<std::string> wire;
    for (const auto& line : s.trace)
        if (line.compare(9, 3, " ! ") != 0)
            wire.push_back(line.substr(13));
    return wire;
}

// Six runs at once, one per built-in slot, each against a simulator started with that slot's
// preset. A run passes when the logger holds that slot's records and the right version is
// confirmed. It must also have reported a check only for candidates 1 to its own slot, which shows
// the candidates are tried in order and the search stops at the match.
TEST_F(EndToEnd, EachBuiltInImageIsChosenForItsBoardAndProgrammed) {
    // The vector is sized before any pointer into it is taken and is never resized afterwards, so
    // the pointers in all stay valid through RunAll.
    std::vector<Scenario> runs(6);
    std::vector<Scenario*> all;
    for (int slot = 1; slot <= 6; ++slot) {
        runs[slot - 1].simArgs = {"--preset", std::to_string(slot)};
        runs[slot - 1].cliArgs = {"update", "--yes"};
        all.push_back(&runs[slot - 1]);
    }
    RunAll(all);

    for (int slot = 1; slot <= 6; ++slot) {
        const Scenario& s = runs[slot - 1];
        SCOPED_TRACE("slot " + std::to_string(slot));
        EXPECT_EQ(s.exit, 0) << s.out << s.err;
        // The records the simulator wrote with --records-out must equal the catalogue image line
        // by line, with none missing, added or reordered.
        EXPECT_EQ(s.records, ImageRecords(slot));
        // Final() requires this text to be the last line of standard output, and Has() requires it
        // to be a "-> " report line as well.
        const std::string success = "Update KLX56 " + VersionText(slot) + " succesfully completed.";
        EXPECT_EQ(s.Final(), success);
        EXPECT_TRUE(s.Has(success));
        // The simulated logger runs the image it was given: its version is confirmed, no warning.
        EXPECT_TRUE(s.Has("KLX56 now reports " + VersionText(slot))) << s.out;
        EXPECT_THAT(s.err, Not(HasSubstr("Warning")));
        // Candidates up to the chosen slot, none after it.
        for (int c = 1; c <= 6; ++c)
            EXPECT_EQ(s.out.find("-> Check KLX56 " + VersionText(c)) != std::string::npos,
                      c <= slot)
                << c;
    }
}

// Seven simulated loggers whose identity answers differ, all run together. Each one's exit status
// and report lines show which path the tool took: starting in the bootloader, another application
// class with and without the checks, a logger that stays in its application, a bootloader class
// "BL", an unknown platform, and an internal "info" run.
TEST_F(EndToEnd, IdentityPathsOfTheLogger) {
    Scenario inBootloader{.simArgs = {"--preset", "2", "--start-in-bootloader"},
                          .cliArgs = {"update", "--yes"}};
    // A logger with application class 26113, updated with the checks on, is refused with exit 40.
    Scenario otherClassChecked{.simArgs = {"--preset", "2", "--app-class", "26113"},
                               .cliArgs = {"update", "--yes"}};
    // The same class with --no-check-firmware, an internal option, is programmed with slot 2's
    // image regardless.
    Scenario otherClassUnchecked{.simArgs = {"--preset", "2", "--app-class", "26113"},
                                 .cliArgs = {"update", "--no-check-firmware"},
                                 .internal = true};
    // The logger never leaves its application, so the class and version are asked for twice and
    // the run ends with exit 40.
    Scenario staysInApp{.simArgs = {"--preset", "2", "--stay-in-app"},
                        .cliArgs = {"update", "--yes"}};
    Scenario bl{.simArgs = {"--preset", "2", "--bl-class", "BL", "--info", "77"},
                .cliArgs = {"update", "--yes"}};
    // The platform 0x7777 is reported as 65535 [?], and the run ends with exit 47 before any
    // record is sent.
    Scenario unknownPlatform{.simArgs = {"--preset", "2", "--platform", "0x7777"},
                             .cliArgs = {"update", "--yes"},
                             .traceFile = true};
    // "info" is a technician command: it reads the update info, ends with exit 70 and programs
    // nothing.
    Scenario readInfo{.simArgs = {"--preset", "5"}, .cliArgs = {"info"}, .internal = true};
    RunAll({&inBootloader, &otherClassChecked, &otherClassUnchecked, &staysInApp, &bl,
            &unknownPlatform, &readInfo});

    EXPECT_EQ(inBootloader.exit, 0) << inBootloader.out;
    EXPECT_EQ(inBootloader.Count("Class 51201 [BL2]"), 1);
    // find equals rfind only when the text occurs once or not at all (both npos). The class of the
    // running application is therefore reported at most once here.
    EXPECT_EQ(inBootloader.out.find("-> Class 26118"), inBootloader.out.rfind("-> Class 26118"));
    EXPECT_EQ(inBootloader.records, ImageRecords(2));

    EXPECT_EQ(otherClassChecked.exit, 40);
    EXPECT_EQ(otherClassChecked.Count("Class 26113 [KLX51]"), 1);
    EXPECT_EQ(otherClassChecked.Final(), "Aborted because no update is available for this logger!");

    EXPECT_EQ(otherClassUnchecked.exit, 0) << otherClassUnchecked.out;
    EXPECT_EQ(otherClassUnchecked.records, ImageRecords(2));

    EXPECT_EQ(staysInApp.exit, 40);
    EXPECT_EQ(staysInApp.Count("Class 26118 [KLX56]"), 2);
    EXPECT_EQ(staysInApp.Count("Version 1.0"), 2);

    EXPECT_EQ(bl.exit, 47) << bl.out;
    EXPECT_THAT(bl.out, HasSubstr("-> Platform 0 ["));
    EXPECT_THAT(bl.out, HasSubstr("-> Print 0 ["));
    EXPECT_TRUE(bl.Has("Info 0"));
    EXPECT_TRUE(bl.Has("Update class 26113 [KLX51]"));
    EXPECT_EQ(bl.Final(), "There is no update available or the logger has another update ID!");

    EXPECT_EQ(unknownPlatform.exit, 47);
    EXPECT_TRUE(unknownPlatform.Has("Platform 65535 [?]"));
    EXPECT_TRUE(unknownPlatform.Has("Update class 65535 [?]"));
    // No sent line on the wire may have the shape of this regex. This shows the record-sending
    // step was never reached.
    for (const auto& w : Wire(unknownPlatform))
        EXPECT_FALSE(std::regex_match(w, std::regex("> line  :01....0530..")));

    // Preset 5 is expected to be offered as KLX56 V1.69 on BL3.0.
    EXPECT_EQ(readInfo.exit, 70);
    EXPECT_EQ(readInfo.Final(), "Only read update info!");
    EXPECT_TRUE(readInfo.records.empty());
    EXPECT_TRUE(readInfo.Has("Check KLX56 V1.69 BL3.0"));
}

// The record line ":" + body + its checksum, body given in hex digits.
std::string RecordWithChecksum(const std::string& body) {
    uint8_t sum = 0;
    // The loop condition at + 1 < size makes a trailing odd digit count for nothing.
    for (size_t at = 0; at + 1 < body.size(); at += 2)
        sum = static_cast<uint8_t>(sum + std::stoul(body.substr(at, 2), nullptr, 16));
    char checksum[3];
    std::snprintf(checksum, sizeof checksum, "%02X", static_cast<uint8_t>(0 - sum));
    return ":" + body + checksum;
}

// A firmware file is checked whole before the port is opened: a damaged one is refused with its
// line and nothing is sent; harmless differences of the text program the whole image.
TEST_F(EndToEnd, FirmwareFilesAreCheckedBeforeAnythingIsSent) {
    // The shipped V2.00 image, split into lines. It needs more than 300 lines so that indexes such
    // as 8 + 285 exist.
    const auto source = ReadLines(std::string(KLX_SOURCE_DIR) + "/firmware/images/klx56_v2_00.klx");
    ASSERT_GT(source.size(), 300u);
    // The last line is the end record, and so is the last index; the damages "damaged end record"
    // and "end record not last" are built on it.
    const size_t last = source.size() - 1; // the end record
    // Record k (0-based) stands on line 9 + k as an editor counts.
    const auto lineOf = [](size_t index) { return "line " + std::to_string(index + 1) + ":"; };

    struct Damage {
        const char* what;
        std::function<void(std::vector<std::string>&)> apply;
        std::string expected; // in the tool's message
    };
    // Index 8 + 12 is data record 12, because the data records begin at index 8 after the header
    // lines. The reference stays valid because source is never modified; only copies of it are.
    const std::string& record12 = source[8 + 12];
    const Damage damages[] = {
        {"32-byte record",
         [&](auto& l) {
             // Writes the length field as hex 20 (32 bytes). It keeps the six hex digits after the
             // old length and up to 64 digits of data, then adds a recomputed checksum, so the
             // refusal is about the length and not the checksum.
             l[8 + 12] = RecordWithChecksum("20" + record12.substr(3, 6) + record12.substr(9, 64));
         },
         lineOf(8 + 12) + " data record of 32 bytes"},
        {"extended address record",
         [&](auto& l) { l.insert(l.begin() + 8 + 3, ":020000040000FA"); },
         lineOf(8 + 3) + " record type 04"},
        {"platform beyond 16 bits", [](auto& l) { l[5] = "platform=65548"; },
         "line 6: platform 65548 is out of range"},
        {"version part beyond a byte", [](auto& l) { l[3] = "versionH=300"; },
         "line 4: versionH 300 is out of range"},
        {"bad checksum", [](auto& l) { l[8 + 285].back() = l[8 + 285].back() == '0' ? '1' : '0'; },
         lineOf(8 + 285) + " checksum is"},
        {"non-hex character", [](auto& l) { l[8 + 285][20] = 'G'; },
         lineOf(8 + 285) + " \"G\" in column 21"},
        {"blank line", [](auto& l) { l.insert(l.begin() + 8 + 285, ""); },
         lineOf(8 + 285) + " blank line among the records"},
        {"NUL in a record", [](auto& l) { l[8 + 285][30] = '\0'; },
         lineOf(8 + 285) + " NUL in column 31"},
        {"no end record", [](auto& l) { l.pop_back(); }, "the file has no end record"},
        {"damaged end record", [&](auto& l) { l[last] = ":00000001FE"; },
         lineOf(last) + " checksum is"},
        {"end record not last", [&](auto& l) { std::swap(l[last], l[last - 1]); },
         lineOf(last) + " nothing but empty lines may follow the end record"},
        {"header only", [](auto& l) { l.resize(8); }, "the file has no data records"},
    };
    // One scenario per damage. Each writes its own damaged copy and runs update --file against
    // preset 6.
    std::vector<Scenario> refused(std::size(damages));
    for (size_t i = 0; i < std::size(damages); ++i) {
        // Each damage is applied to a fresh copy of source, so the damages never add up.
        auto lines = source;
        damages[i].apply(lines);
        std::string text;
        for (const auto& l : lines)
            text += l + "\n";
        const std::string path = Path("damaged" + std::to_string(i) + ".klx");
        // Binary mode writes exactly the "\n" line ends built above, with no conversion.
        std::ofstream(path, std::ios::binary) << text;
        // The scenario is internal because --file is a technician option; outside internal mode
        // the run would stop with exit 2 and "technician" before the file is read.
        refused[i] = Scenario{.simArgs = {"--preset", "6"},
                              .cliArgs = {"update", "--file", path},
                              .internal = true,
                              .traceFile = true};
    }

    std::string joined;
    for (const auto& l : source)
        joined += l + "\n";
    const struct {
        const char* what;
        std::string text;
    } harmless[] = {
        {"CR LF",
         [&] {
             std::string t;
             for (const auto& l : source)
                 t += l + "\r\n";
             return t;
         }()},
        {"no final newline", joined.substr(0, joined.size() - 1)},
        {"byte-order mark", "\xEF\xBB\xBF" + joined},
    };
    // Three files whose text differs from the source only in line ends, the final newline or a
    // leading byte-order mark. Each must program the complete image.
    std::vector<Scenario> programmed(std::size(harmless));
    for (size_t i = 0; i < std::size(harmless); ++i) {
        const std::string path = Path("harmless" + std::to_string(i) + ".klx");
        std::ofstream(path, std::ios::binary) << harmless[i].text;
        programmed[i] = Scenario{
            .simArgs = {"--preset", "6"}, .cliArgs = {"update", "--file", path}, .internal = true};
    }

    std::vector<Scenario*> all;
    for (auto& s : refused)
        all.push_back(&s);
    for (auto& s : programmed)
        all.push_back(&s);
    // The refused and the harmless runs share one RunAll, so their pauses overlap.
    RunAll(all);

    for (size_t i = 0; i < std::size(damages); ++i) {
        SCOPED_TRACE(damages[i].what);
        const Scenario& s = refused[i];
        EXPECT_EQ(s.exit, 1);
        // The message names the file, and the file name carries the index of its damage.
        EXPECT_THAT(s.err, HasSubstr("damaged" + std::to_string(i) + ".klx"));
        EXPECT_THAT(s.err, HasSubstr(damages[i].expected));
        EXPECT_THAT(s.err, HasSubstr("nothing was sent"));
        EXPECT_TRUE(s.out.empty()) << s.out;
        // An empty trace means the tool never wrote to the port at all.
        EXPECT_TRUE(s.trace.empty()); // not even the wake frame
        EXPECT_TRUE(s.records.empty());
    }
    for (size_t i = 0; i < std::size(harmless); ++i) {
        SCOPED_TRACE(harmless[i].what);
        const Scenario& s = programmed[i];
        EXPECT_EQ(s.exit, 0) << s.err;
        EXPECT_EQ(s.Final(), "Update KLX56 V2.00 succesfully completed.");
        // The logger must hold every data line of the file: the source without its 8 header lines
        // and without the end record.
        EXPECT_EQ(s.records, std::vector<std::string>(source.begin() + 8, source.end() - 1));
    }
}

// A file made for the other bootloader generation would land at the wrong addresses: it is
// refused before programming, the report says why, and the logger holds nothing new. A file whose
// firmware reports another version than its header after the restart is a success with a warning.
TEST_F(EndToEnd, AFileForTheOtherBootloaderGenerationIsRefused) {
    // Copies an image with its first line replaced by "bootloader=" and the given value. The
    // copy's name starts with the value, so two calls never write the same file. The first line of
    // these images is taken to be the bootloader line.
    const auto withBootloader = [this](const char* image, const char* value) {
        auto lines = ReadLines(std::string(KLX_SOURCE_DIR) + "/firmware/images/" + image);
        lines[0] = std::string("bootloader=") + value;
        const std::string path = Path(std::string(value) + "-" + image);
        std::ofstream out(path, std::ios::binary);
        for (const auto& l : lines)
            out << l << "\n";
        return path;
    };
    // A file declared for bootloader 2, given to a logger on preset 6, which reports BL3.
    Scenario bl2OnBl3{.simArgs = {"--preset", "6"},
                      .cliArgs = {"update", "--file", withBootloader("klx56_v2_00.klx", "2")},
                      .internal = true};
    // A file declared for bootloader 3, given to a logger on preset 3, which reports BL2.
    Scenario bl3OnBl2{.simArgs = {"--preset", "3"},
                      .cliArgs = {"update", "--file", withBootloader("klx56_v1_24.klx", "3")},
                      .internal = true};
    // The unmodified V2.00 file. The simulator reports V1.99 after its restart, which makes the
    // run a success with a warning and not a failure.
    Scenario otherVersion{
        .simArgs = {"--preset", "6", "--version-after-restart", "1.99"},
        .cliArgs = {"update", "--file",
                    std::string(KLX_SOURCE_DIR) + "/firmware/images/klx56_v2_00.klx"},
        .internal = true};
    RunAll({&bl2OnBl3, &bl3OnBl2, &otherVersion});

    // References to the two refused scenarios, paired with the reason each must report. The
    // scenarios outlive the loop that reads them.
    const struct {
        const Scenario& s;
        const char* why;
    } refused[] = {
        {bl2OnBl3, "The file is for bootloader 2 (BL, BL2), but this logger's bootloader is BL3."},
        {bl3OnBl2, "The file is for bootloader 3 (BL3), but this logger's bootloader is BL2."},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(r.s.exit, 47) << r.s.out << r.s.err;
        EXPECT_TRUE(r.s.Has(r.why)) << r.s.out;
        EXPECT_EQ(r.s.Final(), "There is no update available or the logger has another update ID!");
        EXPECT_THAT(r.s.err, HasSubstr("running the update again cannot help"));
        EXPECT_THAT(r.s.out, Not(HasSubstr("-> Update KLX56"))); // programming never began
        EXPECT_TRUE(r.s.records.empty());
    }

    // A version that differs after the restart still ends with exit 0, and the mismatch goes to
    // standard error.
    EXPECT_EQ(otherVersion.exit, 0) << otherVersion.out << otherVersion.err;
    EXPECT_TRUE(otherVersion.Has("KLX56 now reports V1.99")) << otherVersion.out;
    EXPECT_EQ(otherVersion.Final(), "Update KLX56 V2.00 succesfully completed.");
    EXPECT_THAT(otherVersion.err,
                HasSubstr("Warning: KLX56 reports V1.99, but the image programmed is V2.00."));
}

TEST_F(EndToEnd, RepeatsAfterProgrammingAndCommunicationErrorsAndClassAfterRestart) {
    Scenario wrongEcho{.simArgs = {"--preset", "3", "--wrong-echo", "7"},
                       .cliArgs = {"update", "--yes"}};
    Scenario silentBootloader{.simArgs = {"--preset", "3", "--boot-delay-ms", "2500"},
                              .cliArgs = {"update", "--yes"}};
    Scenario otherClass{.simArgs = {"--preset", "3", "--class-after-restart", "26113"},
                        .cliArgs = {"update", "--yes", "--format"}};
    Scenario bounded{.simArgs = {"--preset", "3", "--wrong-echo-always", "2"},
                     .cliArgs = {"update", "--yes", "--max-restarts", "1"}};
    RunAll({&wrongEcho, &silentBootloader, &otherClass, &bounded});

    EXPECT_EQ(wrongEcho.exit, 0) << wrongEcho.out;
    EXPECT_TRUE(wrongEcho.Has("Aborted because programming error at line 7 !"));
    EXPECT_TRUE(wrongEcho.Has("Repeat because programming error!"));
    // Each start of the tool reports "Start at serial port", so at least two of them show that a
    // restart happened.
    EXPECT_GE(wrongEcho.Count("Start at serial port \"" + wrongEcho.pty + "\""), 2);
    EXPECT_EQ(wrongEcho.records, ImageRecords(3)); // the repeat went from line 0
    EXPECT_EQ(wrongEcho.Final(), "Update KLX56 V1.24 succesfully completed.");

    EXPECT_EQ(silentBootloader.exit, 0) << silentBootloader.out;
    // The first run gives up before the bootloader is up; a repeat finds it.
    EXPECT_GE(silentBootloader.Count("Repeat update because communication error!"), 1);
    EXPECT_GE(silentBootloader.Count("Class 51201 [BL2]"), 1);
    EXPECT_EQ(silentBootloader.records, ImageRecords(3));

    // With --format asked for, the changed class ends the run with exit 45 and no "Format.." step.
    EXPECT_EQ(otherClass.exit, 45);
    EXPECT_EQ(otherClass.Final(), "Update was not successfull!");
    EXPECT_FALSE(otherClass.Has("Format.."));

    EXPECT_EQ(bounded.exit, 44);
    // With --max-restarts 1, the first attempt and the single restart each fail, so the repeat is
    // reported twice before exit 44.
    EXPECT_EQ(bounded.Count("Repeat because programming error!"), 2);
    EXPECT_THAT(bounded.err, HasSubstr("--max-restarts 1"));
}

// Keeps the wire lines that begin with "> frame 8A 06". rfind(x, 0) == 0 is a prefix test. These
// are the frames the format sends once per block.
std::vector<std::string> EraseFrames(const std::vector<std::string>& wire) {
    std::vector<std::string> erase;
    for (const auto& w : wire)
        if (w.rfind("> frame 8A 06", 0) == 0)
            erase.push_back(w);
    return erase;
}

// Preset 1 with --format. In one run block 512 finishes only at its 20th poll; in the other, block
// 1000 never finishes.
TEST_F(EndToEnd, FormatOfTheMeasurementMemory) {
    Scenario done{.simArgs = {"--preset", "1", "--block-done-at-poll", "512:20"},
                  .cliArgs = {"update", "--yes", "--format", "--verbose"},
                  .traceFile = true};
    Scenario neverDone{.simArgs = {"--preset", "1", "--block-never-done", "1000"},
                       .cliArgs = {"update", "--yes", "--format"},
                       .traceFile = true};
    RunAll({&done, &neverDone});

    EXPECT_EQ(done.exit, 0) << done.out << done.err;
    const auto wire = Wire(done);
    std::vector<std::string> expected;
    // The expected erase frames, block 1023 down to block 0, with the block number sent low byte
    // first. Block 1023 is 0x03FF, giving FF 03, as the next check confirms.
    for (int block = 1023; block >= 0; --block)
        expected.push_back(SentFrame(
            {0x8A, 6, 0, uint8_t(block & 0xFF), uint8_t(block >> 8), kGuardByteB, kGuardByteA}));
    EXPECT_EQ(EraseFrames(wire), expected);
    EXPECT_EQ(expected.front(), SentFrame({0x8A, 6, 0, 0xFF, 0x03, kGuardByteB, kGuardByteA}));
    // Block 512 needed 20 polls.
    const auto erase512 = std::find(wire.begin(), wire.end(), expected[1023 - 512]);
    ASSERT_NE(erase512, wire.end());
    int polls = 0;
    // Counts the "8A 03" poll frames sent after block 512's erase frame, up to the next erase
    // frame or the end of the wire.
    for (auto it = erase512 + 1; it != wire.end() && it->rfind("> frame 8A 06", 0) != 0; ++it)
        polls += it->rfind("> frame 8A 03", 0) == 0;
    EXPECT_EQ(polls, 20);
    EXPECT_NE(std::find(wire.begin(), wire.end(), SentFrame({0x8A, 2, 0, 0, 0, 0, 0})), wire.end());
    // The very last trace line must be this "85 02" frame, so nothing is exchanged after it.
    EXPECT_EQ(wire.back(), SentFrame({0x85, 2, 0, kGuardByteA, kGuardByteB, 0, 0}));
    // Progress: the programming reaches 49 and no further, the format goes on to 99.
    const size_t format = done.out.find("-> Format..\n");
    ASSERT_NE(format, std::string::npos);
    EXPECT_THAT(done.out.substr(0, format), HasSubstr("-> Progress 49%\n"));
    EXPECT_THAT(done.out.substr(format), HasSubstr("-> Progress 99%\n"));
    EXPECT_THAT(done.out.substr(0, format), Not(HasSubstr("-> Progress 50%")));
    EXPECT_EQ(done.Final(), "Update KLX56 V1.08 succesfully completed.");

    EXPECT_EQ(neverDone.exit, 60);
    EXPECT_EQ(neverDone.Final(), "Format was not successfull!");
    const auto failedWire = Wire(neverDone);
    // Blocks 1023 down to 1000 inclusive make 1023 - 1000 + 1 = 24 erase frames. None is sent
    // after the failing block.
    EXPECT_EQ(EraseFrames(failedWire).size(), 24u); // 1023 down to 1000
    // The last thing sent was the 20th poll of the failing block.
    const auto lastSent = std::find_if(failedWire.rbegin(), failedWire.rend(),
                                       [](const std::string& w) { return w[0] == '>'; });
    ASSERT_NE(lastSent, failedWire.rend());
    EXPECT_EQ(*lastSent, SentFrame({0x8A, 3, 0, 0, 0, 0, 0}));
    // After the failed format, neither the "8A 02" frame nor the closing "85 02" frame of the
    // successful run is ever sent.
    for (const auto& w : failedWire) {
        EXPECT_NE(w.rfind("> frame 8A 02", 0), 0u);
        EXPECT_NE(w.rfind("> frame 85 02", 0), 0u);
    }
}

TEST_F(EndToEnd, CancelHangUpAndPortsThatCannotBeUsed) {
    Scenario cancel{.simArgs = {"--preset", "4"}, .cliArgs = {"update", "--yes"}};
    // Checks the tool's output every 10 ms, at most 1000 times (about 10 s), for "-> Progress
    // 10%". After that, SIGINT is sent whether or not the text appeared.
    cancel.during = [](ChildProcess& cli, const std::string& outPath) {
        for (int i = 0; i < 1000; ++i) {
            if (ReadFileText(outPath).find("-> Progress 10%") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        cli.Signal(SIGINT);
    };
    // The simulator hangs up after 20 records. With --max-restarts 0 the tool does not try again
    // and ends with exit 11.
    Scenario hangUp{.simArgs = {"--preset", "4", "--hangup-after-records", "20"},
                    .cliArgs = {"update", "--yes", "--max-restarts", "0"}};
    // A 20 s limit per run instead of the default 60 s.
    RunAll({&cancel, &hangUp}, 20000);

    EXPECT_EQ(cancel.exit, 20) << cancel.out;
    EXPECT_EQ(cancel.Count("Process cancelled!"), 1);
    EXPECT_EQ(cancel.Final(), "Process cancelled!");
    // Cancelled mid-way: the logger holds some records but fewer than the whole image.
    EXPECT_GT(cancel.records.size(), 0u);
    EXPECT_LT(cancel.records.size(), ImageRecords(4).size());

    EXPECT_EQ(hangUp.exit, 11) << hangUp.out;
    EXPECT_EQ(hangUp.Final(), "Aborted because error when reading/writing to serial port!");
    EXPECT_THAT(hangUp.err, HasSubstr("failed in"));

    // No simulator is involved; a port path that does not exist ends with exit 10 and the system's
    // reason on standard error.
    const Scenario missing = RunCli({"update", "--yes", "--port", Path("no-such-tty")});
    EXPECT_EQ(missing.exit, 10);
    EXPECT_EQ(missing.Final(),
              "Aborted because serial port \"" + Path("no-such-tty") + "\" is not ready!");
    EXPECT_THAT(missing.err, HasSubstr("No such file or directory"));
}

// A trace path that is already there takes the run behind what it holds; a trace path that is
// the firmware file itself, under any of its names, is refused before anything is sent.
TEST_F(EndToEnd, TraceFilesAreAppendedAndNeverTheFirmwareFile) {
    // The firmware is copied into the test folder, then given a symbolic link and a hard link.
    // That makes three names for one file, and each must be recognised as the --file argument. Its
    // content is kept to prove that no run changes it.
    const std::string image = std::string(KLX_SOURCE_DIR) + "/firmware/images/klx56_v2_00.klx";
    const std::string firmware = Path("fw.klx");
    std::filesystem::copy_file(image, firmware);
    std::filesystem::create_symlink(firmware, Path("fw-link.klx"));
    std::filesystem::create_hard_link(firmware, Path("fw-hard.klx"));
    const std::string original = ReadFileText(firmware);
    std::ofstream(Path("old.trace")) << "==== an earlier run ====\n";

    const struct {
        const char* what;
        std::string trace;
        int exit;
        std::string before; // what the trace file held before the run
    } cases[] = {
        {"new file", Path("new.trace"), 70, ""},
        {"existing file", Path("old.trace"), 70, "==== an earlier run ====\n"},
        {"the firmware file", firmware, 2, original},
        {"a symbolic link to it", Path("fw-link.klx"), 2, original},
        {"a hard link to it", Path("fw-hard.klx"), 2, original},
    };
    std::vector<Scenario> runs(std::size(cases));
    std::vector<Scenario*> all;
    // Every run reads the update info from the same firmware file (--read-info, exit 70 on
    // success); only the trace path differs.
    for (size_t i = 0; i < std::size(cases); ++i) {
        runs[i] = Scenario{.simArgs = {"--preset", "6"},
                           .cliArgs = {"update", "--yes", "--read-info", "--file", firmware,
                                       "--trace", cases[i].trace},
                           .internal = true};
        all.push_back(&runs[i]);
    }
    RunAll(all);

    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const Scenario& s = runs[i];
        EXPECT_EQ(s.exit, cases[i].exit) << s.err;
        const std::string trace = ReadFileText(cases[i].trace);
        // Whatever the trace file held before the run must still stand at its start. For the new
        // file this prefix is empty.
        ASSERT_EQ(trace.substr(0, cases[i].before.size()), cases[i].before);
        // A refused trace path (exit 2) must leave the file exactly as it was, with nothing sent
        // and nothing printed.
        if (cases[i].exit == 2) {
            EXPECT_THAT(s.err, HasSubstr("is the firmware file given with --file"));
            EXPECT_THAT(s.err, HasSubstr("nothing was sent"));
            EXPECT_EQ(trace, original);
            EXPECT_TRUE(s.out.empty()) << s.out;
            continue;
        }
        // The part this run added after the earlier content.
        const std::string run = trace.substr(cases[i].before.size());
        // The added part must open with a "====" line naming the date, time, tool version and
        // port. Any number of control lines may follow, and the first data line after them must be
        // a sent frame.
        EXPECT_TRUE(std::regex_search(
            run, std::regex("^==== [-0-9]{10} [:0-9]{8} klx56-cli [0-9.]+, port " + s.pty +
                            " ====\n([ .0-9]{9} ! [^\n]*\n)*[:.0-9]{12} > frame ")))
            << run;
    }
    // Checked once more after all five runs: the firmware file's content is unchanged.
    EXPECT_EQ(ReadFileText(firmware), original);
}

// With --json a refused firmware file still gives one result per port, and the text tells why.
TEST_F(EndToEnd, RefusedFirmwareFileGivesAJsonResultPerPort) {
    std::string damaged =
        ReadFileText(std::string(KLX_SOURCE_DIR) + "/firmware/images/klx56_v2_00.klx");
    // Inserts the escape sequence ESC "[31m" right after "date=". The date header then holds byte
    // 0x1B at column 6, the first column after the five characters of "date=".
    damaged.replace(damaged.find("date=") + 5, 0, "\x1B[31m");
    std::ofstream(Path("red.klx"), std::ios::binary) << damaged;

    // Ports "a" and "b" are never opened, because the file is refused first. Internal mode allows
    // --file.
    const Scenario s = RunCli(
        {"update", "--yes", "--json", "--port", "a", "--port", "b", "--file", Path("red.klx")},
        true);
    EXPECT_EQ(s.exit, 1) << s.err;
    // The text as it appears inside the JSON line, with its quotes escaped as backslash-quote.
    const std::string message = "cannot use the firmware file \\\"" + Path("red.klx") +
                                "\\\": line 8: date holds byte 0x1B in column 6; header values "
                                "must be printable; nothing was sent";
    // Members after "reason" are left to the result's own tests.
    const std::string head = "{\"event\":\"result\",\"port\":\"";
    const std::string tail = "\",\"code\":1,\"text\":\"" + message + "\",\"reason\":null,";
    std::istringstream lines(s.out);
    std::string a, b, more;
    ASSERT_TRUE(std::getline(lines, a));
    ASSERT_TRUE(std::getline(lines, b));
    EXPECT_FALSE(std::getline(lines, more)) << more;
    // Compares each line up to and including "reason":null. The length is the head, plus one
    // character for the single-letter port name, plus the tail.
    EXPECT_EQ(a.substr(0, head.size() + 1 + tail.size()), head + "a" + tail);
    EXPECT_EQ(b.substr(0, head.size() + 1 + tail.size()), head + "b" + tail);
    EXPECT_THAT(a, HasSubstr("\"image\":null,\"imageSha256\":null,\"signature\":null,"
                             "\"confirmedVersion\":null,\"records\":0,\"repeats\":0,"));
    // The terminal gets the escape sequence shown, not obeyed.
    EXPECT_THAT(s.err, HasSubstr("line 8: date holds byte 0x1B"));
    // No raw ESC byte may reach standard error at all.
    EXPECT_EQ(s.err.find('\x1B'), std::string::npos) << s.err;
}

// Messages that name the system's reason, the line at fault and the device tried.
TEST_F(EndToEnd, MessagesSayWhatWentWrong) {
    // Two symbolic links that point at each other, so opening either one fails with ELOOP.
    std::filesystem::create_symlink(Path("loop-a"), Path("loop-b"));
    std::filesystem::create_symlink(Path("loop-b"), Path("loop-a"));
    std::string badRecord =
        ReadFileText(std::string(KLX_SOURCE_DIR) + "/firmware/images/klx56_v2_00.klx");
    // Starting from 0, skipping nine newlines lands at the start of the tenth line. The character
    // after its ':' (column 2) is then replaced by 'G'.
    size_t line10 = 0;
    for (int n = 1; n < 10; ++n)
        line10 = badRecord.find('\n', line10) + 1;
    badRecord[line10 + 1] = 'G';
    std::ofstream(Path("bad-record.klx"), std::ios::binary) << badRecord;
    std::string crOnly =
        ReadFileText(std::string(KLX_SOURCE_DIR) + "/firmware/images/klx56_v2_00.klx");
    // Every LF becomes CR, so no line of the file ends in LF.
    std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');
    std::ofstream(Path("cr-only.klx"), std::ios::binary) << crOnly;
    std::ofstream(Path("plain-file")) << "not a port\n";
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);

    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string err;
        std::string notInErr;
    };
    // Each case gives the expected exit status and text on standard error. notInErr, when set, is
    // a text the message must not contain, such as a more general message for the same case.
    const Case cases[] = {
        {{"firmware", "--file", Path("loop-a")}, 1, std::strerror(ELOOP), "no such"},
        {{"firmware", "--file", Path("missing.klx")}, 1, "no such firmware file", "Cannot read"},
        {{"firmware", "--file", dir_}, 1, "\": it is a directory", "Cannot read"},
        {{"firmware", "--file", Path("bad-record.klx")},
         1,
         "bad-record.klx\": line 10: \"G\" in column 2 is no hex digit",
         "header"},
        {{"firmware", "--file", Path("cr-only.klx")},
         1,
         "line 1: the line ends with CR alone (old Mac line ends)",
         "must be"},
        {{"update", "--yes", "--port", Path("plain-file")}, 10, "it is not a serial port", ""},
        {{"update", "--yes", "--port", "/dev/null"}, 10, "it is not a serial port", ""},
        {{"update", "--yes", "--port", Path("fifo")}, 10, "it is not a serial port", ""},
        {{"update", "--yes", "--port", "ttyKLXnone"},
         10,
         "cannot open serial port \"ttyKLXnone\" (/dev/ttyKLXnone): ",
         ""},
        {{"update", "--yes", "--port", "x", "--trace", Path("no/such/t.trace")},
         2,
         "cannot write the trace file \"" + Path("no/such/t.trace") +
             "\": " + std::strerror(ENOENT),
         ""},
    };
    for (const auto& c : cases) {
        // All cases run in internal mode, so "firmware --file" and "update --file" get past the
        // technician check and reach the file and port checks.
        const Scenario s = RunCli(c.args, true);
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(s.exit, c.exit) << s.err;
        EXPECT_THAT(s.err, HasSubstr(c.err));
        if (!c.notInErr.empty()) {
            EXPECT_THAT(s.err, Not(HasSubstr(c.notInErr)));
        }
    }
}

TEST_F(EndToEnd, UsageAndTechnicianFunctions) {
    struct Case {
        std::vector<std::string> args;
        bool internal;
        int exit;
        const char* err;
    };
    // Options limited to technicians, missing --yes, empty values, contradicting options and
    // malformed numbers or dates. Each must end with exit 2 (exit 1 for a file that cannot be
    // read) and print nothing on standard output.
    const Case cases[] = {
        {{"update", "--port", "x", "--file", "f.klx"}, false, 2, "technician"},
        {{"info", "--port", "x"}, false, 2, "technician"},
        {{"update", "--port", "x", "--read-info"}, false, 2, "technician"},
        {{"update", "--port", "x", "--yes", "--no-check-class"}, false, 2, "technician"},
        {{"update", "--port", "x", "--yes", "--no-check-platform"}, false, 2, "technician"},
        {{"firmware", "--file", "f.klx"}, false, 2, "technician"},
        {{"update", "--port", "x"}, false, 2, "--yes"},
        {{"update", "--port", "x", "--format"}, true, 2, "--yes"},
        {{"update", "--bogus"}, false, 2, "bogus"},
        {{}, false, 2, ""},
        {{"firmware", "--file", "/no/such.klx"}, true, 1, "no such"},
        // An unset variable in a script, or options that contradict each other, never lead to
        // an update.
        {{"update", "--port", "x", "--yes", "--file", ""}, true, 2, "--file needs a value"},
        {{"update", "--port", "", "--yes"}, false, 2, "--port needs a value"},
        {{"update", "--port", "x", "--yes", "--trace", ""}, false, 2, "--trace needs a value"},
        {{"update", "--port", "x", "--yes", "--read-info", "--format"},
         true,
         2,
         "--format cannot go with it"},
        // The format clears every measurement: it is asked for also with a file.
        {{"update", "--port", "x", "--format", "--file",
          std::string(KLX_SOURCE_DIR) + "/firmware/images/klx56_v2_00.klx"},
         true,
         2,
         "--yes"},
        {{"update", "--port", "x", "--max-restarts", "1e999"},
         false,
         2,
         "a whole number from 0 to 10000, or unlimited"},
        {{"update", "--port", "x", "--yes", "--log", ""}, false, 2, "--log needs a value"},
        {{"update", "--port", "x", "--yes", "--station", "A"}, false, 2, "give --log"},
        {{"station", "--yes", "--operator", "Ann"}, false, 2, "give --log"},
        {{"log", "summary", "x.log", "--date", "17.12.2026"}, false, 2, "YYYY-MM-DD"},
        {{"log", "summary", "/no/such.log"}, false, 1, "cannot read the run log"},
    };
    for (const auto& c : cases) {
        const Scenario s = RunCli(c.args, c.internal);
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        EXPECT_EQ(s.exit, c.exit) << joined << s.err;
        EXPECT_THAT(s.err, HasSubstr(c.err)) << joined;
        // A refused command prints nothing on standard output, even when it ends with exit 1.
        EXPECT_TRUE(s.out.empty()) << joined << s.out;
    }

    // Each command's help holds its own notes only.
    const Scenario help = RunCli({"--help"});
    EXPECT_EQ(help.exit, 0);
    // The general help points to each command's help and leaves out the exit statuses, which
    // belong to the command's own help.
    EXPECT_THAT(help.out, HasSubstr("COMMAND --help"));
    EXPECT_THAT(help.out, Not(HasSubstr("Exit status")));
    const Scenario updateHelp = RunCli({"update", "--help"});
    EXPECT_EQ(updateHelp.exit, 0);
    EXPECT_THAT(updateHelp.out, HasSubstr("Exit status"));
    EXPECT_THAT(updateHelp.out, HasSubstr("--max-restarts"));
    EXPECT_THAT(updateHelp.out, HasSubstr("Confirmation"));
    const Scenario portsHelp = RunCli({"ports", "--help"});
    EXPECT_THAT(portsHelp.out, Not(HasSubstr("Confirmation")));
    EXPECT_THAT(portsHelp.out, Not(HasSubstr("44  programming error")));

    const Scenario table = RunCli({"firmware"});
    EXPECT_EQ(table.exit, 0);
    // Without --file, the firmware table is exactly seven lines and starts with "Firmware".
    EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'), 7);
    EXPECT_EQ(table.out.rfind("Firmware", 0), 0u);

    const Scenario withFile = RunCli(
        {"firmware", "--file", std::string(KLX_SOURCE_DIR) + "/firmware/images/klx56_v1_44.klx"},
        true);
    EXPECT_EQ(withFile.exit, 0) << withFile.err;
    // The table, an empty line and the file's fingerprint and origin.
    EXPECT_EQ(std::count(withFile.out.begin(), withFile.out.end(), '\n'), 10);
    // Among the first 20 characters of the line after the first, the given file's version 1.44
    // must appear.
    EXPECT_THAT(withFile.out.substr(withFile.out.find('\n') + 1, 20), HasSubstr("1.44"));
    // The image's SHA-256 digest and "unsigned" pin what the tool reports for this shipped file.
    EXPECT_THAT(withFile.out, HasSubstr("klx56_v1_44.klx: Image SHA-256 "
                                        "45607712fe60ae20c5eab8e35051712eafecbe3d733417661bc334124"
                                        "af9e8cf, unsigned\n"));
}

TEST_F(EndToEnd, RunLogOfAnUpdateAndItsSummary) {
    const std::string log = Path("runs.log");
    Scenario logged{
        .simArgs = {"--preset", "5"},
        .cliArgs = {"update", "--yes", "--log", log, "--station", "bench 1", "--operator", "Ann"}};
    // A log that cannot be opened stops the update before the port is touched.
    const std::string missing = Path("no-folder/runs.log");
    // The run log's folder does not exist. The update must end with exit 2 before the port is
    // used, and no log file may appear.
    Scenario refused{.simArgs = {"--preset", "5"},
                     .cliArgs = {"update", "--yes", "--log", missing}};
    RunAll({&logged, &refused});

    EXPECT_EQ(refused.exit, 2);
    EXPECT_EQ(refused.err, "klx56-cli: cannot write the run log \"" + missing +
                               "\": No such file or directory; nothing was sent\n");
    EXPECT_TRUE(refused.out.empty()) << refused.out;
    EXPECT_TRUE(refused.records.empty());
    EXPECT_FALSE(std::filesystem::exists(missing));

    EXPECT_EQ(logged.exit, 0) << logged.err;
    const std::vector<std::string> lines = ReadLines(log);
    // A successful update writes exactly one JSON line to the run log.
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines.front();
    EXPECT_EQ(line.rfind("{\"event\":\"result\",\"port\":\"" + logged.pty + "\",\"code\":0,", 0),
              0u)
        << line;
    // The buffer is zeroed and gethostname gets one byte less than its size, so the name always
    // ends with a zero byte.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_THAT(line, HasSubstr(",\"program\":\"klx56-cli\",\"programVersion\":\""));
    EXPECT_THAT(line, HasSubstr(",\"computer\":\"" + std::string(host) +
                                "\",\"station\":\"bench 1\",\"operator\":\"Ann\"}"));
    // Both time stamps must be local times with a UTC offset. The date part of "started" is
    // captured to select this run in the summary.
    const std::regex times(
        ".*\"started\":\"(\\d{4}-\\d\\d-\\d\\d)T\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d\","
        "\"ended\":\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d\".*");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, times)) << line;
    const std::string day = match[1];

    // A line cut short further down does not stop the summary; it is named.
    std::ofstream(log, std::ios::app) << "{\"event\":\"res\n";
    const Scenario summary = RunCli({"log", "summary", log, "--date", day});
    EXPECT_EQ(summary.exit, 0) << summary.err;
    // One table row for station "bench 1" and the result of its single run. A closing line counts
    // the one line that could not be read.
    EXPECT_EQ(summary.out, "Run log \"" + log + "\", " + day +
                               "\n"
                               "station  image  status  runs  outcome\n"
                               "bench 1  1.69   0          1  Update KLX56 V1.69 succesfully "
                               "completed.\n"
                               "1 line not read (see standard error).\n");
    EXPECT_EQ(summary.err, "klx56-cli: " + log + ":2: not read: not a JSON object\n");
    // A date with no runs in the log gives "No runs." and still exit 0.
    const Scenario otherDay = RunCli({"log", "summary", log, "--date", "2001-01-01"});
    EXPECT_EQ(otherDay.exit, 0);
    EXPECT_THAT(otherDay.out, HasSubstr("No runs.\n"));
}

} // namespace
} // namespace klx::test
