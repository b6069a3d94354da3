// klx56-cli against the simulated logger over pseudo-terminals.

#include "tests/cli/EndToEnd.h"

#include "firmware/Catalogue.h"
#include "protocol/Commands.h"
#include "protocol/Crc8.h"
#include "protocol/HexRecord.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

namespace klx::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const Catalogue kBuiltIn;

// The data records of a built-in image, in order.
std::vector<std::string> ImageRecords(int32_t slot) {
    std::vector<std::string> records;
    for (int32_t i = 0; i < kBuiltIn.LastLine(slot); ++i)
        records.push_back(kBuiltIn.Line(slot, i));
    return records;
}

std::string VersionText(int32_t slot) {
    const FirmwareHeader h = kBuiltIn.Header(slot);
    char text[32];
    std::snprintf(text, sizeof text, "V%d.%.2d", h.versionHigh, h.versionLow);
    return text;
}

// "> frame 8A 06 ..." as the trace shows a sent frame.
std::string SentFrame(std::array<uint8_t, 7> body) {
    std::string s = "> frame";
    char d[4];
    for (uint8_t b : body) {
        std::snprintf(d, sizeof d, " %02X", b);
        s += d;
    }
    std::snprintf(d, sizeof d, " %02X", Crc8(body.data(), 7));
    return s + d;
}

// The trace lines without their time stamps.
std::vector<std::string> Wire(const Scenario& s) {
    std::vector<std::string> wire;
    for (const auto& line : s.trace)
        wire.push_back(line.substr(13));
    return wire;
}

TEST_F(EndToEnd, EachBuiltInImageIsChosenForItsBoardAndProgrammed) {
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
        EXPECT_EQ(s.records, ImageRecords(slot));
        const std::string success = "Update KLX56 " + VersionText(slot) + " succesfully completed.";
        EXPECT_EQ(s.Final(), success);
        EXPECT_TRUE(s.Has(success));
        // Candidates up to the chosen slot, none after it.
        for (int c = 1; c <= 6; ++c)
            EXPECT_EQ(s.out.find("-> Check KLX56 " + VersionText(c)) != std::string::npos,
                      c <= slot)
                << c;
    }
}

TEST_F(EndToEnd, IdentityPathsOfTheLogger) {
    Scenario inBootloader{.simArgs = {"--preset", "2", "--start-in-bootloader"},
                          .cliArgs = {"update", "--yes"}};
    Scenario otherClassChecked{.simArgs = {"--preset", "2", "--app-class", "26113"},
                               .cliArgs = {"update", "--yes"}};
    Scenario otherClassUnchecked{.simArgs = {"--preset", "2", "--app-class", "26113"},
                                 .cliArgs = {"update", "--no-check-firmware"},
                                 .internal = true};
    Scenario staysInApp{.simArgs = {"--preset", "2", "--stay-in-app"},
                        .cliArgs = {"update", "--yes"}};
    Scenario bl{.simArgs = {"--preset", "2", "--bl-class", "BL", "--info", "77"},
                .cliArgs = {"update", "--yes"}};
    Scenario unknownPlatform{.simArgs = {"--preset", "2", "--platform", "0x7777"},
                             .cliArgs = {"update", "--yes"},
                             .traceFile = true};
    Scenario readInfo{.simArgs = {"--preset", "5"}, .cliArgs = {"info"}, .internal = true};
    RunAll({&inBootloader, &otherClassChecked, &otherClassUnchecked, &staysInApp, &bl,
            &unknownPlatform, &readInfo});

    EXPECT_EQ(inBootloader.exit, 0) << inBootloader.out;
    EXPECT_EQ(inBootloader.Count("Class 51201 [BL2]"), 1);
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
    for (const auto& w : Wire(unknownPlatform))
        EXPECT_FALSE(std::regex_match(w, std::regex("> line  :01....0530..")));

    EXPECT_EQ(readInfo.exit, 70);
    EXPECT_EQ(readInfo.Final(), "Only read update info!");
    EXPECT_TRUE(readInfo.records.empty());
    EXPECT_TRUE(readInfo.Has("Check KLX56 V1.69 BL3.0"));
}

// The record line ":" + body + its checksum, body given in hex digits.
std::string RecordWithChecksum(const std::string& body) {
    uint8_t sum = 0;
    for (size_t at = 0; at + 1 < body.size(); at += 2)
        sum = static_cast<uint8_t>(sum + std::stoul(body.substr(at, 2), nullptr, 16));
    char checksum[3];
    std::snprintf(checksum, sizeof checksum, "%02X", static_cast<uint8_t>(0 - sum));
    return ":" + body + checksum;
}

// A firmware file is checked whole before the port is opened: a damaged one is refused with its
// line and nothing is sent; harmless differences of the text program the whole image.
TEST_F(EndToEnd, FirmwareFilesAreCheckedBeforeAnythingIsSent) {
    const auto source = ReadLines(std::string(KLX_SOURCE_DIR) + "/firmware/images/klx56_v2_00.klx");
    ASSERT_GT(source.size(), 300u);
    const size_t last = source.size() - 1; // the end record
    // Record k (0-based) stands on line 9 + k as an editor counts.
    const auto lineOf = [](size_t index) { return "line " + std::to_string(index + 1) + ":"; };

    struct Damage {
        const char* what;
        std::function<void(std::vector<std::string>&)> apply;
        std::string expected; // in the tool's message
    };
    const std::string& record12 = source[8 + 12];
    const Damage damages[] = {
        {"32-byte record",
         [&](auto& l) {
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
    std::vector<Scenario> refused(std::size(damages));
    for (size_t i = 0; i < std::size(damages); ++i) {
        auto lines = source;
        damages[i].apply(lines);
        std::string text;
        for (const auto& l : lines)
            text += l + "\n";
        const std::string path = Path("damaged" + std::to_string(i) + ".klx");
        std::ofstream(path, std::ios::binary) << text;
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
    RunAll(all);

    for (size_t i = 0; i < std::size(damages); ++i) {
        SCOPED_TRACE(damages[i].what);
        const Scenario& s = refused[i];
        EXPECT_EQ(s.exit, 1);
        EXPECT_THAT(s.err, HasSubstr("damaged" + std::to_string(i) + ".klx"));
        EXPECT_THAT(s.err, HasSubstr(damages[i].expected));
        EXPECT_THAT(s.err, HasSubstr("nothing was sent"));
        EXPECT_TRUE(s.out.empty()) << s.out;
        EXPECT_TRUE(s.trace.empty()); // not even the wake frame
        EXPECT_TRUE(s.records.empty());
    }
    for (size_t i = 0; i < std::size(harmless); ++i) {
        SCOPED_TRACE(harmless[i].what);
        const Scenario& s = programmed[i];
        EXPECT_EQ(s.exit, 0) << s.err;
        EXPECT_EQ(s.Final(), "Update KLX56 V2.00 succesfully completed.");
        EXPECT_EQ(s.records, std::vector<std::string>(source.begin() + 8, source.end() - 1));
    }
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
    EXPECT_GE(wrongEcho.Count("Start at serial port \"" + wrongEcho.pty + "\""), 2);
    EXPECT_EQ(wrongEcho.records, ImageRecords(3)); // the repeat went from line 0
    EXPECT_EQ(wrongEcho.Final(), "Update KLX56 V1.24 succesfully completed.");

    EXPECT_EQ(silentBootloader.exit, 0) << silentBootloader.out;
    // The first run gives up before the bootloader is up; a repeat finds it.
    EXPECT_GE(silentBootloader.Count("Repeat update because communication error!"), 1);
    EXPECT_GE(silentBootloader.Count("Class 51201 [BL2]"), 1);
    EXPECT_EQ(silentBootloader.records, ImageRecords(3));

    EXPECT_EQ(otherClass.exit, 45);
    EXPECT_EQ(otherClass.Final(), "Update was not successfull!");
    EXPECT_FALSE(otherClass.Has("Format.."));

    EXPECT_EQ(bounded.exit, 44);
    EXPECT_EQ(bounded.Count("Repeat because programming error!"), 2);
    EXPECT_THAT(bounded.err, HasSubstr("--max-restarts 1"));
}

std::vector<std::string> EraseFrames(const std::vector<std::string>& wire) {
    std::vector<std::string> erase;
    for (const auto& w : wire)
        if (w.rfind("> frame 8A 06", 0) == 0)
            erase.push_back(w);
    return erase;
}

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
    for (int block = 1023; block >= 0; --block)
        expected.push_back(SentFrame(
            {0x8A, 6, 0, uint8_t(block & 0xFF), uint8_t(block >> 8), kGuardByteB, kGuardByteA}));
    EXPECT_EQ(EraseFrames(wire), expected);
    EXPECT_EQ(expected.front(), SentFrame({0x8A, 6, 0, 0xFF, 0x03, kGuardByteB, kGuardByteA}));
    // Block 512 needed 20 polls.
    const auto erase512 = std::find(wire.begin(), wire.end(), expected[1023 - 512]);
    ASSERT_NE(erase512, wire.end());
    int polls = 0;
    for (auto it = erase512 + 1; it != wire.end() && it->rfind("> frame 8A 06", 0) != 0; ++it)
        polls += it->rfind("> frame 8A 03", 0) == 0;
    EXPECT_EQ(polls, 20);
    EXPECT_NE(std::find(wire.begin(), wire.end(), SentFrame({0x8A, 2, 0, 0, 0, 0, 0})), wire.end());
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
    EXPECT_EQ(EraseFrames(failedWire).size(), 24u); // 1023 down to 1000
    // The last thing sent was the 20th poll of the failing block.
    const auto lastSent = std::find_if(failedWire.rbegin(), failedWire.rend(),
                                       [](const std::string& w) { return w[0] == '>'; });
    ASSERT_NE(lastSent, failedWire.rend());
    EXPECT_EQ(*lastSent, SentFrame({0x8A, 3, 0, 0, 0, 0, 0}));
    for (const auto& w : failedWire) {
        EXPECT_NE(w.rfind("> frame 8A 02", 0), 0u);
        EXPECT_NE(w.rfind("> frame 85 02", 0), 0u);
    }
}

TEST_F(EndToEnd, CancelHangUpAndPortsThatCannotBeUsed) {
    Scenario cancel{.simArgs = {"--preset", "4"}, .cliArgs = {"update", "--yes"}};
    cancel.during = [](ChildProcess& cli, const std::string& outPath) {
        for (int i = 0; i < 1000; ++i) {
            if (ReadFileText(outPath).find("-> Progress 10%") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        cli.Signal(SIGINT);
    };
    Scenario hangUp{.simArgs = {"--preset", "4", "--hangup-after-records", "20"},
                    .cliArgs = {"update", "--yes", "--max-restarts", "0"}};
    RunAll({&cancel, &hangUp}, 20000);

    EXPECT_EQ(cancel.exit, 20) << cancel.out;
    EXPECT_EQ(cancel.Count("Process cancelled!"), 1);
    EXPECT_EQ(cancel.Final(), "Process cancelled!");
    EXPECT_GT(cancel.records.size(), 0u);
    EXPECT_LT(cancel.records.size(), ImageRecords(4).size());

    EXPECT_EQ(hangUp.exit, 11) << hangUp.out;
    EXPECT_EQ(hangUp.Final(), "Aborted because error when reading/writing to serial port!");
    EXPECT_THAT(hangUp.err, HasSubstr("failed in"));

    const Scenario missing = RunCli({"update", "--yes", "--port", Path("no-such-tty")});
    EXPECT_EQ(missing.exit, 10);
    EXPECT_EQ(missing.Final(),
              "Aborted because serial port \"" + Path("no-such-tty") + "\" is not ready!");
    EXPECT_THAT(missing.err, HasSubstr("No such file or directory"));
}

TEST_F(EndToEnd, UsageAndTechnicianFunctions) {
    struct Case {
        std::vector<std::string> args;
        bool internal;
        int exit;
        const char* err;
    };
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
    };
    for (const auto& c : cases) {
        const Scenario s = RunCli(c.args, c.internal);
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        EXPECT_EQ(s.exit, c.exit) << joined << s.err;
        EXPECT_THAT(s.err, HasSubstr(c.err)) << joined;
        EXPECT_TRUE(s.out.empty()) << joined << s.out;
    }

    // Each command's help holds its own notes only.
    const Scenario help = RunCli({"--help"});
    EXPECT_EQ(help.exit, 0);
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
    EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'), 7);
    EXPECT_EQ(table.out.rfind("Firmware", 0), 0u);

    const Scenario withFile = RunCli(
        {"firmware", "--file", std::string(KLX_SOURCE_DIR) + "/firmware/images/klx56_v1_44.klx"},
        true);
    EXPECT_EQ(withFile.exit, 0) << withFile.err;
    // The table, an empty line and the file's fingerprint and origin.
    EXPECT_EQ(std::count(withFile.out.begin(), withFile.out.end(), '\n'), 10);
    EXPECT_THAT(withFile.out.substr(withFile.out.find('\n') + 1, 20), HasSubstr("1.44"));
    EXPECT_THAT(withFile.out, HasSubstr("klx56_v1_44.klx: Image SHA-256 "
                                        "45607712fe60ae20c5eab8e35051712eafecbe3d733417661bc334124"
                                        "af9e8cf, unsigned\n"));
}

} // namespace
} // namespace klx::test
