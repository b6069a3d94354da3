// The window's command line: its port option, help, the station's options, and the slips of
// known words it refuses.

#include "app/StartupArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace klx::test {
namespace {

// "--port" and its value are taken out whether given as two words or joined by "="; the rest keeps
// argument 0 and its order, so the window sees only its own options.
TEST(StartupArgumentsTest, PortOptionIsTakenOutOfTheWindowOptions) {
    const auto parsed = ParseStartupArguments({"prog", "mf:+", "--port", "/dev/pts/3", "f:+"});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->port, "/dev/pts/3");
    EXPECT_EQ(parsed->args, (std::vector<std::string>{"prog", "mf:+", "f:+"}));
    EXPECT_FALSE(parsed->help);

    const auto joined = ParseStartupArguments({"prog", "--port=COM5"});
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->port, "COM5");
    EXPECT_EQ(joined->args, std::vector<std::string>{"prog"});

    // A "--port" at the end with nothing after it makes the whole parse fail rather than give an
    // empty port.
    EXPECT_FALSE(ParseStartupArguments({"prog", "--port"}));
    EXPECT_TRUE(ParseStartupArguments({"prog", "--help"})->help);
}

// One command line of the slip table, and the known word that its refused argument is a slip of.
struct SlipCase {
    std::vector<std::string> args; // after argument 0
    const char* meant;             // nullptr: accepted (or ignored as before)
};

// Near-misses of the known words are refused; the window's options, their values in either case,
// Qt's own options with their values and arguments unlike any known word go through.
const SlipCase kSlipCases[] = {
    {{"mf:+", "MF:-", "f:+", "cc:-", "cF:-", "cp:+"}, nullptr},
    {{"--port", "mf+", "--port=-p", "--help", "-h", "--version"}, nullptr},
    {{"-platform", "offscreen", "-style", "cc", "-reverse", "-display", ":0"}, nullptr},
    {{"foo", "/tmp/klx56-v2.00.txt", "xyz:1", "-x", "-", "--"}, nullptr},
    {{"mfx:+"}, "mf:+"},
    {{"mf+"}, "mf:+"},
    {{"mf-"}, "mf:-"},
    {{"MF;+"}, "mf:+"},
    {{"fm:+"}, "mf:+"},
    {{"mf"}, "mf:+"},
    {{"mf:"}, "mf:+"},
    {{"mf:1"}, "mf:+"},
    {{"mf:++"}, "mf:+"},
    {{"f+"}, "f:+"},
    {{"cc-"}, "cc:-"},
    {{"cp:-", "cf -"}, "cf:-"},
    {{"-p", "/dev/ttyUSB0"}, "--port"},
    {{"-port", "/dev/ttyUSB0"}, "--port"},
    {{"--PORT=/dev/ttyUSB0"}, "--port"},
    {{"--prot", "/dev/ttyUSB0"}, "--port"},
    {{"--hlep"}, "--help"},
    {{"-help"}, "--help"},
    {{"-v"}, "--version"},
    // The station's options, and their values whatever they look like.
    {{"--station", "Bench 2", "--slot", "A1=/dev/ttyUSB0", "--slot=B1=COM5", "--log=/tmp/x.log",
      "--operator", "-p", "--file", "mf", "--require-signed", "--format", "--yes"},
     nullptr},
    {{"--station", "mf:+", "--station=-h"}, nullptr},
    {{"--slto", "A1=COM5"}, "--slot"},
    {{"--statoin"}, "--station"},
    {{"-station"}, "--station"},
    {{"-yes"}, "--yes"},
    {{"--require-signd"}, "--require-signed"},
    {{"--operater", "Kim"}, "--operator"},
    {{"--LOG=/tmp/x.log"}, "--log"},
};

// Each row is checked by FindArgumentSlip with a program name put in front, so the row's own words
// start at argument 1 as on a real command line.
TEST(StartupArgumentsTest, NearMissesOfKnownWordsAreFound) {
    for (const SlipCase& c : kSlipCases) {
        std::vector<std::string> argv = {"klx56-update"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto slip = FindArgumentSlip(argv);
        const std::string shown = ::testing::PrintToString(c.args);
        if (!c.meant) {
            // The text after << is built only when the check fails, that is when a slip was found,
            // so slip->meant is read only then.
            EXPECT_FALSE(slip) << shown << " taken for " << slip->meant;
            continue;
        }
        ASSERT_TRUE(slip) << shown;
        EXPECT_EQ(slip->meant, c.meant) << shown;
        // The reported argument is the row's first, except in the row starting with "cp:-": that
        // word is accepted, and "cf -" after it is the slip of "cf:-".
        EXPECT_EQ(slip->argument, c.args.front() == "cp:-" ? c.args[1] : c.args.front()) << shown;
    }
}

// The station view's options as klx56-cli station takes them; the technicians' options stay
// beside them for the window.
TEST(StartupArgumentsTest, TheStationsOptionsAreReadBesideTheWindowOptions) {
    // On refusal the parser writes its reason here, and the assertion below prints it.
    std::string why;
    const auto parsed = ParseStartupArguments(
        {"prog", "--station", "Bench 2", "mf:+", "--slot", "A1=/dev/serial/by-path/x:1.0",
         "--slot=B1=socket://10.0.0.7:4001", "--log", "/tmp/runs.log", "--file=/tmp/v2.txt",
         "--require-signed", "--operator", "Kim", "--format", "--yes", "cc:-"},
        why);
    ASSERT_TRUE(parsed) << why;
    const StationArguments& s = parsed->station;
    EXPECT_TRUE(s.open);
    EXPECT_EQ(s.name, "Bench 2");
    ASSERT_EQ(s.slotList.size(), 2u);
    EXPECT_EQ(s.slotList[0].name, "A1");
    EXPECT_EQ(s.slotList[0].port, "/dev/serial/by-path/x:1.0");
    EXPECT_EQ(s.slotList[1].port, "socket://10.0.0.7:4001");
    EXPECT_EQ(s.log, "/tmp/runs.log");
    EXPECT_EQ(s.file, "/tmp/v2.txt");
    EXPECT_TRUE(s.requireSigned);
    EXPECT_EQ(s.operatorName, "Kim");
    EXPECT_TRUE(s.format);
    EXPECT_TRUE(s.yes);
    // Every station option and its value is taken out; only argument 0 and the window options
    // stay, in their order.
    EXPECT_EQ(parsed->args, (std::vector<std::string>{"prog", "mf:+", "cc:-"}));

    // Without --station the station view stays shut, even through the overload that reports a
    // reason.
    const auto bare = ParseStartupArguments({"prog", "mf:+"}, why);
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->station.open);
}

TEST(StartupArgumentsTest, StationArgumentsThatCannotBeTakenAreRefusedWithTheirReason) {
    // A name of "" means the line is accepted with the station open and no name; after a bare
    // "--station" an option or "mf:+" is not taken as the name.
    const struct {
        std::vector<std::string> args; // after argument 0
        const char* name;              // of the station; nullptr: refused
        // A part of the refusal reason that is looked up as a substring; accepted rows leave it
        // empty and never check it.
        const char* why;
    } cases[] = {
        {{"--station"}, "", ""},
        {{"--station", "--yes"}, "", ""},
        {{"--station", "mf:+"}, "", ""},
        {{"--station=Line 3"}, "Line 3", ""},
        {{"--station="}, nullptr, "--station needs a value"},
        {{"--station", "--log"}, nullptr, "--log needs a value"},
        {{"--station", "--log="}, nullptr, "an empty one is not taken"},
        {{"--station", "--slot", "A1"}, nullptr, "has no \"=\""},
        {{"--station", "--slot", "=COM5"}, nullptr, "gives no name"},
        {{"--station", "--slot", "A1=COM5", "--slot", "A1=COM6"}, nullptr, "more than once"},
        {{"--station", "--slot", "A1=COM5", "--slot", "A2=COM5"}, nullptr, "more than one slot"},
        {{"--slot", "A1=COM5"}, nullptr, "--slot belongs to the station; give --station"},
        {{"--yes"}, nullptr, "--yes belongs to the station"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {"prog"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const std::string shown = ::testing::PrintToString(c.args);
        std::string why;
        const auto parsed = ParseStartupArguments(argv, why);
        if (c.name) {
            ASSERT_TRUE(parsed) << shown << ": " << why;
            // Every accepted row must open the station, not merely parse.
            EXPECT_TRUE(parsed->station.open) << shown;
            EXPECT_EQ(parsed->station.name, c.name) << shown;
            continue;
        }
        EXPECT_FALSE(parsed) << shown;
        // find gives npos when the reason lacks the expected words; for example, a second slot
        // that reuses COM5 under the name A2 must be refused with a reason containing "more than
        // one slot".
        EXPECT_NE(why.find(c.why), std::string::npos) << shown << ": " << why;
    }
}

} // namespace
} // namespace klx::test
