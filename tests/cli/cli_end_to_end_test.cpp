// klx56-cli against the simulated logger over pseudo-terminals.

#include "tests/cli/EndToEnd.h"

#include "bootloader/GuardBytes.h"
#include "bootloader/HexRecord.h"
#include "firmware/Catalogue.h"
#include "link/Crc8.h"

#include <gmock/gmock.h>

#include <cstdio>

namespace klx::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The data records of a built-in image, in order.
std::vector<std::string> ImageRecords(int32_t slot) {
    std::vector<std::string> records;
    for (int32_t i = 0; i < GetFirmwareLastLine(slot); ++i) {
        TBl3FileHeader h;
        int32_t last;
        std::string line;
        FirmwareAccess(slot, FW_LINE, i, h, last, line);
        records.push_back(line);
    }
    return records;
}

std::string VersionText(int32_t slot) {
    const TBl3FileHeader h = GetFirmwareHeader(slot);
    char text[32];
    std::snprintf(text, sizeof text, "V%d.%.2d", h.klx_verH, h.klx_verL);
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

TEST_F(EndToEnd, FirmwareFilesThatCannotBeProgrammed) {
    const auto source = ReadLines(std::string(KLX_SOURCE_DIR) + "/firmware/images/klx56_v2_00.klx");
    ASSERT_GT(source.size(), 20u);
    auto badLast = source;
    badLast.back() = ":00000001ff";
    auto badLine = source;
    badLine[8 + 5] = ":40" + badLine[8 + 5].substr(3, 40) + "G";
    auto write = [&](const std::string& name, const std::vector<std::string>& lines) {
        std::ofstream out(Path(name));
        for (const auto& l : lines)
            out << l << "\n";
        return Path(name);
    };
    std::ofstream(Path("noheader.klx")) << "class=abc\n";

    Scenario lastLine{.simArgs = {"--preset", "6"},
                      .cliArgs = {"update", "--file", write("last.klx", badLast)},
                      .internal = true};
    Scenario conversion{.simArgs = {"--preset", "6"},
                        .cliArgs = {"update", "--file", write("line.klx", badLine)},
                        .internal = true};
    Scenario noHeader{.simArgs = {"--preset", "6"},
                      .cliArgs = {"update", "--file", Path("noheader.klx")},
                      .internal = true,
                      .traceFile = true};
    RunAll({&lastLine, &conversion, &noHeader});

    EXPECT_EQ(lastLine.exit, 42);
    EXPECT_EQ(lastLine.Final(), "Aborted because last line is wrong !");
    EXPECT_TRUE(lastLine.Has("Check KLX56 V2.00 BL3.0"));
    EXPECT_TRUE(lastLine.records.empty());

    EXPECT_EQ(conversion.exit, 43);
    EXPECT_TRUE(conversion.Has("Aborted because conversion error at line  5 !"));
    EXPECT_EQ(conversion.Final(), "Aborted because conversion error!");
    EXPECT_EQ(conversion.records,
              std::vector<std::string>(source.begin() + 8, source.begin() + 13));

    EXPECT_EQ(noHeader.exit, 1);
    EXPECT_THAT(noHeader.err, HasSubstr("noheader.klx"));
    EXPECT_TRUE(noHeader.out.empty());
    EXPECT_TRUE(noHeader.trace.empty()); // nothing was sent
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
                  .cliArgs = {"update", "--yes", "--format"},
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
            {0x8A, 6, 0, uint8_t(block & 0xFF), uint8_t(block >> 8), GuardByteB, GuardByteA}));
    EXPECT_EQ(EraseFrames(wire), expected);
    EXPECT_EQ(expected.front(), SentFrame({0x8A, 6, 0, 0xFF, 0x03, GuardByteB, GuardByteA}));
    // Block 512 needed 20 polls.
    const auto erase512 = std::find(wire.begin(), wire.end(), expected[1023 - 512]);
    ASSERT_NE(erase512, wire.end());
    int polls = 0;
    for (auto it = erase512 + 1; it != wire.end() && it->rfind("> frame 8A 06", 0) != 0; ++it)
        polls += it->rfind("> frame 8A 03", 0) == 0;
    EXPECT_EQ(polls, 20);
    EXPECT_NE(std::find(wire.begin(), wire.end(), SentFrame({0x8A, 2, 0, 0, 0, 0, 0})), wire.end());
    EXPECT_EQ(wire.back(), SentFrame({0x85, 2, 0, GuardByteA, GuardByteB, 0, 0}));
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

    const Scenario help = RunCli({"--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_THAT(help.out, HasSubstr("Exit status"));
    EXPECT_THAT(help.out, HasSubstr("--max-restarts"));

    const Scenario table = RunCli({"firmware"});
    EXPECT_EQ(table.exit, 0);
    EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'), 7);
    EXPECT_EQ(table.out.rfind("Firmware", 0), 0u);

    const Scenario withFile = RunCli(
        {"firmware", "--file", std::string(KLX_SOURCE_DIR) + "/firmware/images/klx56_v1_44.klx"},
        true);
    EXPECT_EQ(withFile.exit, 0) << withFile.err;
    EXPECT_EQ(std::count(withFile.out.begin(), withFile.out.end(), '\n'), 8);
    EXPECT_THAT(withFile.out.substr(withFile.out.find('\n') + 1, 20), HasSubstr("1.44"));
}

} // namespace
} // namespace klx::test
