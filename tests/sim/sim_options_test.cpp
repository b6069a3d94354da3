// Command line of the simulated logger: presets, numbers, faults and the refusals.
#include "sim/SimOptions.h"

#include <gtest/gtest.h>

#include <vector>

namespace klx::sim {
namespace {

// Puts a program name in front of the options, as argv[0] arrives in main, so the parser's options
// start at index 1 just as on a real command line.
SimOptions Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "klx56-sim");
    return ParseSimOptions(static_cast<int>(args.size()), args.data());
}

// Each of presets 1 to 6 sets platform, print, bootloader class and bootloader version. Each
// preset also writes 26118 into both application and update class. Presets 0 and 7 are refused, so
// only 1 to 6 exist.
TEST(SimOptions, PresetsDescribeTheBoardsOfTheBuiltInImages) {
    struct Case {
        int preset;
        uint16_t platform, print, blClass, blVersion;
    };
    // Fields in order: preset, platform, print, blClass, blVersion. Preset 4 differs from 3 only
    // in bootloader version 1. Presets 5 and 6 carry bootloader class 0xC802; the others carry
    // 0xC801.
    const Case cases[] = {{1, 1, 2, 0xC801, 0},  {2, 4, 6, 0xC801, 0},   {3, 4, 10, 0xC801, 0},
                          {4, 4, 10, 0xC801, 1}, {5, 12, 22, 0xC802, 0}, {6, 12, 18, 0xC802, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        SimConfig cfg;
        // Both classes start at 1, so the checks against 26118 can pass only if ApplyPreset wrote
        // them.
        cfg.appClass = cfg.updateClass = 1;
        ASSERT_TRUE(ApplyPreset(c.preset, cfg));
        EXPECT_EQ(cfg.platform, c.platform);
        EXPECT_EQ(cfg.print, c.print);
        EXPECT_EQ(cfg.blClass, c.blClass);
        EXPECT_EQ(cfg.blVersion, c.blVersion);
        EXPECT_EQ(cfg.appClass, 26118);
        EXPECT_EQ(cfg.updateClass, 26118);
    }
    // A fresh config for the refusals; its contents after a refused preset are not checked.
    SimConfig cfg;
    EXPECT_FALSE(ApplyPreset(0, cfg));
    EXPECT_FALSE(ApplyPreset(7, cfg));
}

// Preset 5 alone would give platform 12, print 22 and class 0xC802. Here --platform before it and
// --bl-class and --print after it all win, so single values are applied over the preset wherever
// they stand. Both "--opt value" and "--opt=value" are accepted, and "0x10" reads as 16.
TEST(SimOptions, SingleValuesWinOverThePresetInAnyOrder) {
    const SimOptions o =
        Parse({"--platform", "0x10", "--preset", "5", "--bl-class", "BL2", "--print=7"});
    // The streamed error text shows why parsing failed when the assertion stops the test.
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.config.platform, 16);
    EXPECT_EQ(o.config.print, 7);
    EXPECT_EQ(o.config.blClass, 0xC801);
    EXPECT_EQ(o.config.blVersion, 0);
}

// One option of each kind: hex and decimal numbers, flags without a value, faults given as
// request:count, blocks given as block:poll, and file paths.
TEST(SimOptions, ReadsEveryKindOfValue) {
    const SimOptions o = Parse({"--app-class",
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
    ASSERT_TRUE(o.ok) << o.error;
    const SimConfig& c = o.config;
    EXPECT_EQ(c.appClass, 0x6601);
    EXPECT_EQ(c.appVersion, 264);
    EXPECT_EQ(c.blClass, 0xC800);
    EXPECT_EQ(c.blVersion, 2);
    EXPECT_EQ(c.info, 0xBEEF);
    EXPECT_EQ(c.updateClass, 26113);
    EXPECT_EQ(c.classAfterRestart, 1);
    EXPECT_TRUE(c.startInBootloader);
    EXPECT_EQ(c.bootDelayMs, 250);
    EXPECT_EQ(c.restartDelayMs, 10);
    EXPECT_EQ(c.formatPolls, 4);
    // A fault count belongs to one pair of fault kind and request kind.
    EXPECT_EQ(c.Fault(FaultKind::NoReply, RequestKind::Identity), 5);
    EXPECT_EQ(c.Fault(FaultKind::BadCrc, RequestKind::Record), 2);
    EXPECT_EQ(c.Fault(FaultKind::ShortReply, RequestKind::FormatEnd), 1);
    EXPECT_EQ(c.Fault(FaultKind::LateReply, RequestKind::ClassRead), 3);
    // NoReply was asked for identity only, so on record it stays 0.
    EXPECT_EQ(c.Fault(FaultKind::NoReply, RequestKind::Record), 0);
    EXPECT_EQ(c.wrongEcho, 7);
    EXPECT_EQ(c.wrongEchoAlways, 16);
    EXPECT_TRUE(c.stayInApp);
    // Each --block-never-done value goes into a set, hence the membership count of 1.
    EXPECT_EQ(c.blocksNeverDone.count(12), 1u);
    // "1023:20" splits into block 1023 and poll 20. 1023 is the highest block accepted, since 1024
    // is refused below.
    EXPECT_EQ(c.blockDoneAtPoll.at(1023), 20);
    EXPECT_EQ(c.hangupAfterRecords, 3);
    EXPECT_TRUE(c.strayBytes);
    EXPECT_EQ(c.baud, 9600);
    // Ten bits a character at 9600 baud is 10,000,000 / 9600 = 1041.67 microseconds, which comes
    // out as 1042.
    EXPECT_EQ(c.CharMicros(), 1042);
    EXPECT_EQ(c.usbLatencyMs, 16);
    EXPECT_TRUE(c.usbLowLatency);
    EXPECT_TRUE(c.exitAfterUpdate);
    EXPECT_EQ(c.idleExitMs, 200);
    EXPECT_EQ(c.recordsOut, "r.txt");
    EXPECT_EQ(c.transcriptOut, "t.txt");
    EXPECT_EQ(c.linkPath, "/tmp/x");
}

// Every value that cannot be used must leave ok false and a non-empty error. The cases cover these
// refusals: a preset outside 1 to 6; a missing value; an unknown bootloader class or name; a
// platform outside 0 to 65535. They also cover trailing characters ("12x") and an unknown request
// name ("reply"). Further cases are a fault without a count, a negative count, block 1024, an
// unknown option, "0x" without digits, baud 0, and a USB latency over 255 or missing.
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
        const SimOptions o = Parse(args);
        // The first argument names the failing case in the test output.
        EXPECT_FALSE(o.ok) << args[0];
        EXPECT_FALSE(o.error.empty());
    }
}

// After its restart the firmware reports the version of the image the preset stands for, so that
// an update from the built-in images confirms what it programmed; a file of another version
// says so with the option.
TEST(SimOptions, VersionAfterRestartFollowsThePresetOrTheOption) {
    // Without options the version is 0x0108; presets 5 and 6 give 0x0145 and 0x0200. A dotted
    // value is a decimal major byte and minor byte: "1.99" is 0x01 and 99 = 0x63, so 0x0163. That
    // value wins over preset 6 even when written before it. A hex value is taken as it stands.
    const struct {
        std::vector<const char*> args;
        uint16_t version;
    } cases[] = {
        {{}, 0x0108},
        {{"--preset", "5"}, 0x0145},
        {{"--preset", "6"}, 0x0200},
        {{"--version-after-restart", "1.99", "--preset", "6"}, 0x0163},
        {{"--version-after-restart", "0x0203"}, 0x0203},
    };
    for (const auto& c : cases) {
        const SimOptions o = Parse(c.args);
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_EQ(o.config.versionAfterRestart, c.version);
    }
    // Refused: a missing minor or major part, a minor of 256 that does not fit a byte, non-digits,
    // and three parts.
    for (const char* bad : {"2.", ".5", "2.256", "x.00", "1.2.3"})
        EXPECT_FALSE(Parse({"--version-after-restart", bad}).ok) << bad;
}

TEST(SimOptions, HelpDocumentsEveryFaultAndRequest) {
    // --help only sets the help flag in the result; the text itself comes from SimHelpText.
    EXPECT_TRUE(Parse({"--help"}).help);
    const std::string help = SimHelpText();
    // Each option and the request names classread, format-start and format-end must appear
    // somewhere in the text; a plain substring search is enough.
    for (const char* word : {"--no-reply",
                             "--bad-crc",
                             "--short-reply",
                             "--late-reply",
                             "--wrong-echo-always",
                             "--stay-in-app",
                             "--boot-delay-ms",
                             "--class-after-restart",
                             "--version-after-restart",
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
                             "format-end",
                             "--listen",
                             "--bind",
                             "--rtt-ms",
                             "--split-replies",
                             "--drop-after-records",
                             "--no-ack",
                             "--notify-every-ms",
                             "--silent",
                             "--close-at-once",
                             "--telnet-garbage"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

// With --listen kind:port and --count 3 there are three loggers on ports 5000, 5001 and 5002.
// Options before any --logger apply to all of them. "--logger N" picks logger N, counted from 1,
// for the options that follow it. --no-ack may be repeated, each time setting one more message.
TEST(SimOptions, ListenGivesEachLoggerItsPortAndTheNetworkItsFaults) {
    const SimOptions o = Parse({"--listen",
                                "rfc2217:5000",
                                "--count",
                                "3",
                                "--bind",
                                "::1",
                                "--rtt-ms",
                                "40",
                                "--hold-ms",
                                "30",
                                "--split-replies",
                                "--no-ack",
                                "set-control",
                                "--no-ack",
                                "purge",
                                "--notify-every-ms",
                                "100",
                                "--telnet-garbage",
                                "--logger",
                                "2",
                                "--drop-after-records",
                                "7",
                                "--logger",
                                "3",
                                "--silent",
                                "--close-at-once"});
    ASSERT_TRUE(o.ok) << o.error;
    ASSERT_EQ(o.loggers.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const NetConfig& net = o.loggers[i].net;
        EXPECT_EQ(net.kind, ServeKind::Rfc2217);
        EXPECT_EQ(net.port, 5000 + i);
        EXPECT_EQ(net.bindAddress, "::1");
        EXPECT_EQ(net.rttMs, 40);
        EXPECT_EQ(net.holdMs, 30);
        EXPECT_TRUE(net.splitReplies && net.noAckSetControl && net.noAckPurge && net.telnetGarbage);
        EXPECT_EQ(net.notifyEveryMs, 100);
        // Only logger 2, at index 1, got --drop-after-records; the others keep -1.
        EXPECT_EQ(net.dropAfterRecords, i == 1 ? 7 : -1);
        // --silent and --close-at-once followed "--logger 3", so both hold only for index 2.
        EXPECT_EQ(net.silent && net.closeAtOnce, i == 2);
    }

    // Port 0 is given to every logger rather than counted up, and without --bind the address is
    // 127.0.0.1.
    const SimOptions picked = Parse({"--listen=tcp:0", "--count", "2"});
    ASSERT_TRUE(picked.ok) << picked.error;
    EXPECT_EQ(picked.loggers[1].net.kind, ServeKind::Tcp);
    EXPECT_EQ(picked.loggers[1].net.port, 0); // each listener gets a port of the system's
    EXPECT_EQ(picked.loggers[1].net.bindAddress, "127.0.0.1");
    // Without --listen there is no list of loggers to look at; the single config's net kind is a
    // pseudo-terminal.
    EXPECT_EQ(Parse({}).config.net.kind, ServeKind::Pty);
}

// Each case must fail with a message that contains the given text. Port 65535 with two loggers
// would need 65536. --listen must come before --count and --logger. The network options need
// --listen, and the Telnet ones need rfc2217. --link belongs to the pseudo-terminal only.
TEST(SimOptions, RefusesNetworkOptionsThatCannotApply) {
    const struct {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        {{"--listen", "udp:5000"}, "bad value for --listen: udp:5000"},
        {{"--listen", "tcp:65536"}, "bad value for --listen"},
        {{"--listen", "tcp"}, "bad value for --listen"},
        {{"--listen", "tcp:65535", "--count", "2"}, "2 ports from 65535 go beyond 65535"},
        {{"--count", "2", "--logger", "2", "--listen", "tcp:0"}, "--listen goes before"},
        {{"--bind", "::1"}, "--bind needs --listen"},
        {{"--rtt-ms", "10"}, "--rtt-ms needs --listen"},
        {{"--hold-ms", "10"}, "--hold-ms needs --listen"},
        {{"--silent"}, "--silent needs --listen"},
        {{"--listen", "tcp:0", "--telnet-garbage"}, "--telnet-garbage needs --listen rfc2217"},
        {{"--listen", "tcp:0", "--no-ack", "purge"}, "--no-ack needs --listen rfc2217"},
        {{"--listen", "rfc2217:0", "--no-ack", "signature"}, "bad value for --no-ack"},
        {{"--listen", "rfc2217:0", "--notify-every-ms", "0"}, "bad value for --notify-every-ms"},
        {{"--listen", "tcp:0", "--link", "/tmp/x"}, "--link names a pseudo-terminal"},
    };
    for (const auto& c : cases) {
        const SimOptions o = Parse(c.args);
        EXPECT_FALSE(o.ok) << c.error;
        // Matching by substring lets the message carry more than the expected text, such as the
        // offending value.
        EXPECT_NE(o.error.find(c.error), std::string::npos) << o.error;
    }
}

} // namespace
} // namespace klx::sim
