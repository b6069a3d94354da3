// Command line of the simulated logger: presets, numbers, faults and the refusals.
#include "sim/SimOptions.h"

#include <gtest/gtest.h>

#include <vector>

namespace klx::sim {
namespace {

TSimOptions Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "klx56-sim");
    return ParseSimOptions(static_cast<int>(args.size()), args.data());
}

TEST(SimOptions, PresetsDescribeTheBoardsOfTheBuiltInImages) {
    struct Case {
        int preset;
        uint16_t platform, print, blClass, blVersion;
    };
    const Case cases[] = {{1, 1, 2, 0xC801, 0},  {2, 4, 6, 0xC801, 0},   {3, 4, 10, 0xC801, 0},
                          {4, 4, 10, 0xC801, 1}, {5, 12, 22, 0xC802, 0}, {6, 12, 18, 0xC802, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        TSimConfig cfg;
        cfg.AppClass = cfg.UpdateClass = 1;
        ASSERT_TRUE(ApplyPreset(c.preset, cfg));
        EXPECT_EQ(cfg.Platform, c.platform);
        EXPECT_EQ(cfg.Print, c.print);
        EXPECT_EQ(cfg.BlClass, c.blClass);
        EXPECT_EQ(cfg.BlVersion, c.blVersion);
        EXPECT_EQ(cfg.AppClass, 26118);
        EXPECT_EQ(cfg.UpdateClass, 26118);
    }
    TSimConfig cfg;
    EXPECT_FALSE(ApplyPreset(0, cfg));
    EXPECT_FALSE(ApplyPreset(7, cfg));
}

TEST(SimOptions, SingleValuesWinOverThePresetInAnyOrder) {
    const TSimOptions o =
        Parse({"--platform", "0x10", "--preset", "5", "--bl-class", "BL2", "--print=7"});
    ASSERT_TRUE(o.Ok) << o.Error;
    EXPECT_EQ(o.Config.Platform, 16);
    EXPECT_EQ(o.Config.Print, 7);
    EXPECT_EQ(o.Config.BlClass, 0xC801);
    EXPECT_EQ(o.Config.BlVersion, 0);
}

TEST(SimOptions, ReadsEveryKindOfValue) {
    const TSimOptions o = Parse({"--app-class",
                                 "0x6601",
                                 "--app-version",
                                 "264",
                                 "--bl-class",
                                 "0xC800",
                                 "--bl-version",
                                 "2",
                                 "--info",
                                 "0xBEEF",
                                 "--update-class",
                                 "26113",
                                 "--class-after-restart",
                                 "1",
                                 "--start-in-bootloader",
                                 "--boot-delay-ms",
                                 "250",
                                 "--restart-delay-ms",
                                 "10",
                                 "--format-polls",
                                 "4",
                                 "--no-reply",
                                 "identity:5",
                                 "--bad-crc",
                                 "record:2",
                                 "--short-reply",
                                 "format-end:1",
                                 "--late-reply",
                                 "classread:3",
                                 "--wrong-echo",
                                 "7",
                                 "--wrong-echo-always",
                                 "0x10",
                                 "--stay-in-app",
                                 "--block-never-done",
                                 "12",
                                 "--block-done-at-poll",
                                 "1023:20",
                                 "--hangup-after-records",
                                 "3",
                                 "--stray-bytes",
                                 "--baud",
                                 "9600",
                                 "--usb-latency-ms",
                                 "16",
                                 "--usb-low-latency",
                                 "--exit-after-update",
                                 "--idle-exit-ms",
                                 "200",
                                 "--records-out",
                                 "r.txt",
                                 "--transcript-out",
                                 "t.txt",
                                 "--link",
                                 "/tmp/x"});
    ASSERT_TRUE(o.Ok) << o.Error;
    const TSimConfig& c = o.Config;
    EXPECT_EQ(c.AppClass, 0x6601);
    EXPECT_EQ(c.AppVersion, 264);
    EXPECT_EQ(c.BlClass, 0xC800);
    EXPECT_EQ(c.BlVersion, 2);
    EXPECT_EQ(c.Info, 0xBEEF);
    EXPECT_EQ(c.UpdateClass, 26113);
    EXPECT_EQ(c.ClassAfterRestart, 1);
    EXPECT_TRUE(c.StartInBootloader);
    EXPECT_EQ(c.BootDelayMs, 250);
    EXPECT_EQ(c.RestartDelayMs, 10);
    EXPECT_EQ(c.FormatPolls, 4);
    EXPECT_EQ(c.Fault(EFault::NoReply, ERequest::Identity), 5);
    EXPECT_EQ(c.Fault(EFault::BadCrc, ERequest::Record), 2);
    EXPECT_EQ(c.Fault(EFault::ShortReply, ERequest::FormatEnd), 1);
    EXPECT_EQ(c.Fault(EFault::LateReply, ERequest::ClassRead), 3);
    EXPECT_EQ(c.Fault(EFault::NoReply, ERequest::Record), 0);
    EXPECT_EQ(c.WrongEcho, 7);
    EXPECT_EQ(c.WrongEchoAlways, 16);
    EXPECT_TRUE(c.StayInApp);
    EXPECT_EQ(c.BlocksNeverDone.count(12), 1u);
    EXPECT_EQ(c.BlockDoneAtPoll.at(1023), 20);
    EXPECT_EQ(c.HangupAfterRecords, 3);
    EXPECT_TRUE(c.StrayBytes);
    EXPECT_EQ(c.Baud, 9600);
    EXPECT_EQ(c.CharMicros(), 1042);
    EXPECT_EQ(c.UsbLatencyMs, 16);
    EXPECT_TRUE(c.UsbLowLatency);
    EXPECT_TRUE(c.ExitAfterUpdate);
    EXPECT_EQ(c.IdleExitMs, 200);
    EXPECT_EQ(c.RecordsOut, "r.txt");
    EXPECT_EQ(c.TranscriptOut, "t.txt");
    EXPECT_EQ(c.LinkPath, "/tmp/x");
}

TEST(SimOptions, RefusesWhatItCannotUse) {
    const std::vector<std::vector<const char*>> bad = {
        {"--preset", "7"},
        {"--preset"},
        {"--bl-class", "0xC803"},
        {"--bl-class", "BL4"},
        {"--platform", "65536"},
        {"--platform", "-1"},
        {"--print", "12x"},
        {"--no-reply", "reply:2"},
        {"--no-reply", "identity"},
        {"--bad-crc", "poll:-1"},
        {"--block-done-at-poll", "1024:2"},
        {"--frobnicate"},
        {"--app-class", "0x"},
        {"--baud", "0"},
        {"--usb-latency-ms", "256"},
        {"--usb-latency-ms"},
    };
    for (const auto& args : bad) {
        const TSimOptions o = Parse(args);
        EXPECT_FALSE(o.Ok) << args[0];
        EXPECT_FALSE(o.Error.empty());
    }
}

TEST(SimOptions, HelpDocumentsEveryFaultAndRequest) {
    EXPECT_TRUE(Parse({"--help"}).Help);
    const std::string help = SimHelpText();
    for (const char* word : {"--no-reply",
                             "--bad-crc",
                             "--short-reply",
                             "--late-reply",
                             "--wrong-echo-always",
                             "--stay-in-app",
                             "--boot-delay-ms",
                             "--class-after-restart",
                             "--block-never-done",
                             "--block-done-at-poll",
                             "--hangup-after-records",
                             "--stray-bytes",
                             "--baud",
                             "--usb-latency-ms",
                             "--usb-low-latency",
                             "--records-out",
                             "--transcript-out",
                             "--exit-after-update",
                             "--link",
                             "classread",
                             "format-start",
                             "format-end"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

} // namespace
} // namespace klx::sim
